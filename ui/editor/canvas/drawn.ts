/**
 * The node and edge lists the canvas hands the graph component: the stored records with
 * display fields added to copies of their `data`. Nothing here changes the stored diagram.
 */
import type { DisplayFacts, WorkflowMembership } from '$interfaces/analysis';
import type { DiagramEdge, DiagramNode, Severity } from '$interfaces/diagram';
import type { Shadows, SuggestionNode } from '$interfaces/overlays';

export type { WorkflowMembership };

/** Display fields of a drawn node's `data`. */
export interface NodeDisplay {
	isDropTarget: boolean;
	isCompatibleDropTarget: boolean;
	usedColumns?: string[];
	_validationSeverity: Severity | null;
	_workflowMembership: WorkflowMembership | null;
}

export interface DrawnNode {
	id: string;
	type: string;
	position: { x: number; y: number };
	data: Record<string, unknown> & NodeDisplay;
	class?: string;
	hidden?: boolean;
	domAttributes?: Record<string, string>;
	[field: string]: unknown;
}

export interface DrawnEdge {
	id: string;
	source: string;
	target: string;
	data: Record<string, unknown> & { isMuted?: boolean };
	[field: string]: unknown;
}

export interface DrawContext {
	nodes: readonly DiagramNode[];
	edges: readonly DiagramEdge[];
	/** Worst severity per node id (empty in design mode). */
	severities: Readonly<Record<string, Severity>>;
	/** Workflow members, muted edges and used columns, as the engine works them out. */
	display: DisplayFacts;
	/** Suggestion and shadow nodes drawn beside the stored ones. */
	overlays?: DrawOverlays;
}

export interface DrawOverlays {
	/** The visible suggestions (none while suggestions are hidden). */
	suggestions: readonly SuggestionNode[];
	shadows: Shadows;
	/** The kind of the suggestion being dragged: stored nodes of it are drop targets. */
	dragKind: string | null;
	/** The stored node the dragged suggestion would be merged into. */
	dropTarget: string | null;
}

type ShadowRedirect = Shadows['redirects'][number];
const NO_REDIRECTS: readonly ShadowRedirect[] = [];

/** Suggestion cards are drawn by the `zombie` renderer whatever kind they suggest. */
export const SUGGESTION_RENDERER = 'zombie';
export const SHADOW_RENDERER = 'shadow';

function own<T>(record: Readonly<Record<string, T>>, key: string): T | undefined {
	return Object.hasOwn(record, key) ? record[key] : undefined;
}

/** What the display fields of the stored nodes are read from, besides the nodes themselves. */
interface DisplaySources {
	severities: DrawContext['severities'];
	display: DisplayFacts;
	dragKind: string | null;
	dropTarget: string | null;
}

function displaySources(context: DrawContext): DisplaySources {
	return {
		severities: context.severities,
		display: context.display,
		dragKind: context.overlays?.dragKind ?? null,
		dropTarget: context.overlays?.dropTarget ?? null
	};
}

function sameSources(a: DisplaySources | null, b: DisplaySources): boolean {
	return (
		a !== null &&
		a.severities === b.severities &&
		a.display === b.display &&
		a.dragKind === b.dragKind &&
		a.dropTarget === b.dropTarget
	);
}

/** The display fields of one stored node. */
function nodeDisplay(node: DiagramNode, sources: DisplaySources): NodeDisplay {
	const compatible = sources.dragKind !== null && node.type === sources.dragKind;
	const display: NodeDisplay = {
		isDropTarget: compatible && node.id === sources.dropTarget,
		isCompatibleDropTarget: compatible,
		_validationSeverity: own(sources.severities, node.id) ?? null,
		_workflowMembership: own(sources.display.workflowMembers, node.id) ?? null
	};
	if (node.type === 'table') display.usedColumns = own(sources.display.usedColumns, node.id) ?? [];
	return display;
}

/**
 * The record in `current` with the id of `stored[index]`: usually at the same place (the
 * graph component's list is the drawn list, edited), otherwise looked up by id.
 */
class Held<T extends { id: string }> {
	#byId: Map<string, T> | null = null;
	/**
	 * `stored`: how many of `current` are stored records (the rest are drawn overlays), when
	 * known: a record new to the stored list is then only looked for among the overlays.
	 */
	constructor(
		readonly current: readonly T[],
		readonly stored = Infinity
	) {}
	at(index: number, id: string, isNew = false): T | undefined {
		const same = this.current[index];
		if (same?.id === id) return same;
		return isNew && this.stored >= this.current.length ? undefined : this.byId.get(id);
	}
	get byId(): Map<string, T> {
		this.#byId ??= new Map(this.current.map((item) => [item.id, item]));
		return this.#byId;
	}
}

function sameDisplay(a: NodeDisplay, b: NodeDisplay): boolean {
	return (
		a.isDropTarget === b.isDropTarget &&
		a.isCompatibleDropTarget === b.isCompatibleDropTarget &&
		a._validationSeverity === b._validationSeverity &&
		a._workflowMembership?.workflowId === b._workflowMembership?.workflowId &&
		a._workflowMembership?.workflowLabel === b._workflowMembership?.workflowLabel &&
		(a.usedColumns ?? []).join('\u0000') === (b.usedColumns ?? []).join('\u0000')
	);
}

function drawNode(node: DiagramNode, display: NodeDisplay): DrawnNode {
	// Nodes leave the diagram through the page's deletion (with its cascade), never by a key.
	const drawn: DrawnNode = { ...node, deletable: false, data: { ...node.data, ...display } };
	drawn.domAttributes = {
		'data-drop-target': String(display.isDropTarget),
		'data-compatible-drop-target': String(display.isCompatibleDropTarget)
	};
	return drawn;
}

/**
 * Keeps the drawn lists across changes: a node whose stored record and display fields did not
 * change keeps the object the graph component last saw (with its measured size, selection and
 * any position it moved it to), so a change to one node costs one node, not all of them. The
 * display fields are worked out again for every node only when what they are read from
 * changed (an analysis, a drag of a suggestion).
 */
/** What a drawn node was made from; `seen` is the pass that last met it. */
interface NodeInput {
	stored: DiagramNode;
	display: NodeDisplay;
	seen: number;
}

export class DrawnLists {
	// Kept from pass to pass and changed in place: on a large diagram a new map per change
	// would be megabytes of garbage in a stream of changes.
	#nodeInputs = new Map<string, NodeInput>();
	#pass = 0;
	/** How many stored nodes the last node list began with. */
	#storedDrawn = 0;
	#edgeInputs = new Map<string, { stored: DiagramEdge; muted: boolean; redirect: string }>();
	#overlayInputs = new Map<string, string>();
	#sources: DisplaySources | null = null;
	#muted: { from: readonly string[]; set: Set<string> } | null = null;
	/** What the last edge list was drawn from, and the list. */
	#edgesDrawn: {
		stored: readonly DiagramEdge[];
		muted: readonly string[];
		redirects: readonly ShadowRedirect[];
		drawn: readonly DrawnEdge[];
	} | null = null;

	/**
	 * The drawn nodes for this context; `current` is the list the graph component holds now
	 * (it writes measured sizes, selection and drag positions into its own copies).
	 */
	nodes(context: DrawContext, current: readonly DrawnNode[]): DrawnNode[] {
		const sources = displaySources(context);
		const sameFacts = sameSources(this.#sources, sources);
		this.#sources = sources;
		const held = new Held(current, current.length === 0 ? Infinity : this.#storedDrawn);
		const inputs = this.#nodeInputs;
		const pass = ++this.#pass;
		let met = 0;
		const hidden = new Set(context.overlays?.shadows.hiddenTransformIds ?? []);
		const stored = hidden.size
			? context.nodes.filter((node) => !(node.type === 'transform' && hidden.has(node.id)))
			: context.nodes;
		const drawn = stored.map((stored, index) => {
			let input = inputs.get(stored.id);
			const isNew = input === undefined;
			const unchanged = input !== undefined && input.stored === stored;
			const display = unchanged && sameFacts ? input!.display : nodeDisplay(stored, sources);
			const same = unchanged && (sameFacts || sameDisplay(input!.display, display));
			if (!same) inputs.set(stored.id, (input = { stored, display, seen: 0 }));
			if (input!.seen !== pass) {
				input!.seen = pass;
				met++;
			}
			const mine = held.at(index, stored.id, isNew);
			if (mine && same) return mine;
			const node = drawNode(stored, display);
			if (mine?.measured) node.measured = mine.measured;
			if (mine?.selected) node.selected = true;
			return node;
		});
		// Nodes that left the diagram leave the inputs.
		if (inputs.size > met) {
			for (const [id, input] of inputs) if (input.seen !== pass) inputs.delete(id);
		}
		this.#storedDrawn = drawn.length;
		if (context.overlays) drawn.push(...this.#overlays(context.overlays, held));
		return drawn;
	}

	/** Suggestion and shadow nodes; one drawn as before keeps the graph component's copy. */
	#overlays(overlays: DrawOverlays, held: Held<DrawnNode>): DrawnNode[] {
		const inputs = new Map<string, string>();
		const drawn: DrawnNode[] = [];
		const keep = (id: string, key: string, make: () => DrawnNode) => {
			inputs.set(id, key);
			const mine = held.byId.get(id);
			if (mine && this.#overlayInputs.get(id) === key) {
				drawn.push(mine);
				return;
			}
			const node = make();
			if (mine?.measured) node.measured = mine.measured;
			drawn.push(node);
		};
		for (const s of overlays.suggestions) {
			keep(s.id, JSON.stringify([s.type, s.position, s.data]), () =>
				overlayNode(
					s.id,
					SUGGESTION_RENDERER,
					s.position,
					{ ...s.data, suggestedType: s.type },
					false
				)
			);
		}
		for (const s of overlays.shadows.nodes) {
			keep(s.id, JSON.stringify([s.position, s.data]), () =>
				overlayNode(s.id, SHADOW_RENDERER, s.position, { ...s.data }, true)
			);
		}
		this.#overlayInputs = inputs;
		return drawn;
	}

	edges(context: DrawContext, current: readonly DrawnEdge[]): DrawnEdge[] {
		if (this.#muted?.from !== context.display.mutedEdges) {
			this.#muted = { from: context.display.mutedEdges, set: new Set(context.display.mutedEdges) };
		}
		const muted = this.#muted.set;
		const shadowRedirects = context.overlays?.shadows.redirects ?? NO_REDIRECTS;
		// A change of nodes only (the usual one) leaves the edges as they were drawn.
		const last = this.#edgesDrawn;
		if (
			last !== null &&
			last.stored === context.edges &&
			last.muted === context.display.mutedEdges &&
			last.redirects === shadowRedirects &&
			last.drawn === current
		)
			return current as DrawnEdge[];
		const redirects = new Map(shadowRedirects.map((r) => [r.edgeId, r.end] as const));
		const held = new Held(current);
		const inputs = new Map<string, { stored: DiagramEdge; muted: boolean; redirect: string }>();
		const drawn = context.edges.map((stored, index) => {
			const isMuted = muted.has(stored.id);
			const redirect = redirects.size ? (redirects.get(stored.id) ?? '') : '';
			const before = this.#edgeInputs.get(stored.id);
			const same =
				before !== undefined &&
				before.stored === stored &&
				before.muted === isMuted &&
				before.redirect === redirect;
			inputs.set(stored.id, same ? before : { stored, muted: isMuted, redirect });
			const mine = held.at(index, stored.id);
			if (mine && same) return mine;
			const edge = drawEdge(stored, isMuted, mine?.selected === true);
			// The shadowed end is joined to the edge's shadow node instead of the transform.
			if (redirect) edge[redirect as 'source' | 'target'] = `shadow-${stored.id}`;
			return edge;
		});
		this.#edgeInputs = inputs;
		this.#edgesDrawn = {
			stored: context.edges,
			muted: context.display.mutedEdges,
			redirects: shadowRedirects,
			drawn
		};
		return drawn;
	}
}

function overlayNode(
	id: string,
	type: string,
	position: { x: number; y: number },
	data: Record<string, unknown>,
	connectable: boolean
): DrawnNode {
	return {
		id,
		type,
		position: { ...position },
		deletable: false,
		selectable: true,
		connectable,
		data: {
			...data,
			isDropTarget: false,
			isCompatibleDropTarget: false,
			_validationSeverity: null,
			_workflowMembership: null
		}
	};
}

export function drawEdge(edge: DiagramEdge, muted: boolean, selected = false): DrawnEdge {
	const data: DrawnEdge['data'] = { ...(edge.data ?? {}) };
	if (muted) data.isMuted = true;
	const drawn: DrawnEdge = { ...edge, data };
	if (selected) drawn.selected = true;
	return drawn;
}

/** The drawn lists without reuse: what `DrawnLists` gives the first time. */
export function drawnLists(context: DrawContext): { nodes: DrawnNode[]; edges: DrawnEdge[] } {
	const lists = new DrawnLists();
	return { nodes: lists.nodes(context, []), edges: lists.edges(context, []) };
}
