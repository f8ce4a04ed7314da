/**
 * The subview view's callbacks: changes of the open subview (name, description, places,
 * entries), its layout, and edge ends moved in it (applied to the main diagram's edge, under
 * the same connection rule as drawing an edge on the canvas).
 */
import type { Engine } from '$engine';
import type {
	DiagramEdge,
	DocumentPatch,
	EditorMode,
	Subview,
	SubviewPlacement
} from '$interfaces/diagram';
import type { LayoutDirection } from '../host';

export interface SubviewEditsPage {
	readonly subviews: readonly Subview[];
	readonly edges: readonly DiagramEdge[];
	readonly openSubviewId: string | null;
	readonly editorMode: EditorMode;
	change(patch: DocumentPatch, options?: { key?: string; positionsOnly?: boolean }): void;
	engine(): Engine;
}

export interface NewConnection {
	source: string;
	target: string;
	sourceHandle?: string | null;
	targetHandle?: string | null;
}

/** What the user hears of a moved edge end: a table's new column, or why the move is refused. */
export interface SubviewNotices {
	success(message: string): void;
	warning(message: string): void;
}

export class SubviewEdits {
	readonly #page: SubviewEditsPage;
	readonly #notices: SubviewNotices;

	constructor(page: SubviewEditsPage, notices: SubviewNotices) {
		this.#page = page;
		this.#notices = notices;
	}

	get open(): Subview | null {
		const id = this.#page.openSubviewId;
		return this.#page.subviews.find((subview) => subview.id === id) ?? null;
	}

	#update(fields: Partial<Subview>, options: { key?: string; positionsOnly?: boolean } = {}) {
		const subview = this.open;
		if (!subview) return;
		this.#page.change({ upsertSubviews: [{ ...subview, ...fields }] }, options);
	}

	/** Every keystroke renames; a typing burst is one undo step. */
	rename(name: string): void {
		this.#update({ name }, { key: `subview-name:${this.open?.id}` });
	}

	describe(description: string): void {
		this.#update({ description }, { key: `subview-description:${this.open?.id}` });
	}

	setPositions(places: SubviewPlacement[]): void {
		const subview = this.open;
		if (!subview) return;
		const before = new Map(subview.nodePositions.map((place) => [place.nodeId, place]));
		// Other fields of each entry stay.
		const nodePositions = places.map((place) => ({ ...before.get(place.nodeId), ...place }));
		const same =
			nodePositions.length === subview.nodePositions.length &&
			nodePositions.every((place, i) => {
				const old = subview.nodePositions[i];
				return old?.nodeId === place.nodeId && old.x === place.x && old.y === place.y;
			});
		if (!same) this.#update({ nodePositions }, { positionsOnly: true });
	}

	removeNode(nodeId: string): void {
		const subview = this.open;
		if (!subview) return;
		const nodePositions = subview.nodePositions.filter((place) => place.nodeId !== nodeId);
		if (nodePositions.length !== subview.nodePositions.length) this.#update({ nodePositions });
	}

	/** Lays out the open subview's nodes in a direction; null when nothing moved or it failed. */
	layOut(direction: LayoutDirection): SubviewPlacement[] | null {
		const subview = this.open;
		if (!subview) return null;
		try {
			const result = this.#page
				.engine()
				.layoutDocument({ subviewId: subview.id, direction, pinned: [] });
			this.#update({ nodePositions: result.nodePositions }, { positionsOnly: true });
			return result.nodePositions;
		} catch (error) {
			console.error('[Pelorant] Subview layout failed:', error);
			return null;
		}
	}

	/**
	 * An edge end moved to another handle: the main edge takes the new ends (and the new
	 * handles where given), keeping its id and data. A move to other nodes is a connection
	 * like one drawn on the canvas: the engine's rule may refuse it (the user is told why) and
	 * may grow a table joined to a retrieved data point. One undo step.
	 */
	reconnect(edgeId: string, connection: NewConnection): void {
		const edge = this.#page.edges.find((candidate) => candidate.id === edgeId);
		if (!edge) return;
		const sourceHandle = connection.sourceHandle ?? edge.sourceHandle;
		const targetHandle = connection.targetHandle ?? edge.targetHandle;
		const moved = (source: string, target: string): DiagramEdge => {
			const next: DiagramEdge = { ...edge, source, target };
			if (sourceHandle) next.sourceHandle = sourceHandle;
			if (targetHandle) next.targetHandle = targetHandle;
			return next;
		};
		if (connection.source === edge.source && connection.target === edge.target) {
			// The same two nodes: only the handles change, and the rule has nothing new to say.
			if (sourceHandle === edge.sourceHandle && targetHandle === edge.targetHandle) return;
			this.#page.change({ upsertEdges: [moved(edge.source, edge.target)] });
			return;
		}
		let outcome;
		try {
			outcome = this.#page.engine().connect(
				{
					source: connection.source,
					target: connection.target,
					sourceHandle: sourceHandle ?? null,
					targetHandle: targetHandle ?? null
				},
				this.#page.editorMode
			);
		} catch (error) {
			console.error('[Pelorant] Reconnect failed:', error);
			return;
		}
		if (!outcome.allowed) {
			if (outcome.reason) this.#notices.warning(outcome.reason);
			return;
		}
		// The rule's new edge stands for this one at its new ends (shadow ends resolved).
		const drawn = outcome.patch.upsertEdges ?? [];
		const made = drawn[0];
		if (!made) return;
		this.#page.change({
			...outcome.patch,
			upsertEdges: [moved(made.source, made.target), ...drawn.slice(1)]
		});
		if (outcome.toast) this.#notices.success(outcome.toast);
	}
}
