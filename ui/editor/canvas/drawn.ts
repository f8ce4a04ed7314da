/**
 * The node and edge lists the canvas hands the graph component: the stored records with
 * display fields added to copies of their `data`. Nothing here changes the stored diagram.
 */
import type { DisplayFacts, WorkflowMembership } from '$interfaces/analysis';
import type { DiagramEdge, DiagramNode, Severity } from '$interfaces/diagram';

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
}

function own<T>(record: Readonly<Record<string, T>>, key: string): T | undefined {
	return Object.hasOwn(record, key) ? record[key] : undefined;
}

/** The display fields of every stored node, by id. */
export function nodeDisplays(context: DrawContext): Map<string, NodeDisplay> {
	const { workflowMembers, usedColumns } = context.display;
	const displays = new Map<string, NodeDisplay>();
	for (const node of context.nodes) {
		const display: NodeDisplay = {
			isDropTarget: false,
			isCompatibleDropTarget: false,
			_validationSeverity: own(context.severities, node.id) ?? null,
			_workflowMembership: own(workflowMembers, node.id) ?? null
		};
		if (node.type === 'table') display.usedColumns = own(usedColumns, node.id) ?? [];
		displays.set(node.id, display);
	}
	return displays;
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
 * any position it moved it to), so a change to one node costs one node, not all of them.
 */
export class DrawnLists {
	#nodeInputs = new Map<string, { stored: DiagramNode; display: NodeDisplay }>();
	#edgeInputs = new Map<string, { stored: DiagramEdge; muted: boolean }>();

	/**
	 * The drawn nodes for this context; `current` is the list the graph component holds now
	 * (it writes measured sizes, selection and drag positions into its own copies).
	 */
	nodes(context: DrawContext, current: readonly DrawnNode[]): DrawnNode[] {
		const displays = nodeDisplays(context);
		const held = new Map(current.map((node) => [node.id, node]));
		const inputs = new Map<string, { stored: DiagramNode; display: NodeDisplay }>();
		const drawn = context.nodes.map((stored) => {
			const display = displays.get(stored.id) as NodeDisplay;
			inputs.set(stored.id, { stored, display });
			const before = this.#nodeInputs.get(stored.id);
			const mine = held.get(stored.id);
			if (mine && before && before.stored === stored && sameDisplay(before.display, display))
				return mine;
			const node = drawNode(stored, display);
			if (mine?.measured) node.measured = mine.measured;
			if (mine?.selected) node.selected = true;
			return node;
		});
		this.#nodeInputs = inputs;
		return drawn;
	}

	edges(context: DrawContext, current: readonly DrawnEdge[]): DrawnEdge[] {
		const muted = new Set(context.display.mutedEdges);
		const held = new Map(current.map((edge) => [edge.id, edge]));
		const inputs = new Map<string, { stored: DiagramEdge; muted: boolean }>();
		const drawn = context.edges.map((stored) => {
			const isMuted = muted.has(stored.id);
			inputs.set(stored.id, { stored, muted: isMuted });
			const before = this.#edgeInputs.get(stored.id);
			const mine = held.get(stored.id);
			if (mine && before && before.stored === stored && before.muted === isMuted) return mine;
			return drawEdge(stored, isMuted, mine?.selected === true);
		});
		this.#edgeInputs = inputs;
		return drawn;
	}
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
