/**
 * The subview view's callbacks: changes of the open subview (name, description, places,
 * entries), its layout, and edge ends moved in it (applied to the main diagram's edge).
 */
import type { Engine } from '$engine';
import type { DiagramEdge, DocumentPatch, Subview, SubviewPlacement } from '$interfaces/diagram';
import type { LayoutDirection } from '../host';

export interface SubviewEditsPage {
	readonly subviews: readonly Subview[];
	readonly edges: readonly DiagramEdge[];
	readonly openSubviewId: string | null;
	change(patch: DocumentPatch, options?: { key?: string; positionsOnly?: boolean }): void;
	engine(): Engine;
}

export interface NewConnection {
	source: string;
	target: string;
	sourceHandle?: string | null;
	targetHandle?: string | null;
}

export class SubviewEdits {
	readonly #page: SubviewEditsPage;

	constructor(page: SubviewEditsPage) {
		this.#page = page;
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
	 * An edge end moved to another handle: the main edge takes the new ends at once (and the
	 * new handles where given), keeping its id and data. A move in a subview is the user's
	 * explicit correction of an existing edge, so the drawing rule is not asked; validation
	 * reports what it thinks of the result. One undo step.
	 */
	reconnect(edgeId: string, connection: NewConnection): void {
		const edge = this.#page.edges.find((candidate) => candidate.id === edgeId);
		if (!edge) return;
		const next: DiagramEdge = { ...edge, source: connection.source, target: connection.target };
		const sourceHandle = connection.sourceHandle ?? edge.sourceHandle;
		const targetHandle = connection.targetHandle ?? edge.targetHandle;
		if (sourceHandle) next.sourceHandle = sourceHandle;
		if (targetHandle) next.targetHandle = targetHandle;
		const same =
			next.source === edge.source &&
			next.target === edge.target &&
			next.sourceHandle === edge.sourceHandle &&
			next.targetHandle === edge.targetHandle;
		if (!same) this.#page.change({ upsertEdges: [next] });
	}
}
