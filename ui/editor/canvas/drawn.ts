/**
 * The node and edge lists the canvas hands the graph component: the stored records with
 * display fields added to copies of their `data`. Nothing here changes the stored diagram.
 */
import type { DiagramEdge, DiagramNode, Severity } from '$interfaces/diagram';

export interface WorkflowMembership {
	workflowId: string;
	workflowLabel: string;
}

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

export interface Membership {
	/** Transform id → the workflow it is a linked member of (the last workflow in node order). */
	members: Map<string, WorkflowMembership>;
	/** Ids of the edges between two linked members of the same workflow. */
	internalEdges: Set<string>;
}

export function workflowMembership(
	nodes: readonly DiagramNode[],
	edges: readonly DiagramEdge[]
): Membership {
	const members = new Map<string, WorkflowMembership>();
	// Transform id → the workflows (by number) it is a linked member of.
	const groupsOf = new Map<string, number[]>();
	let groups = 0;
	for (const node of nodes) {
		if (node.type !== 'transform' || node.data.type !== 'workflow') continue;
		const list = Array.isArray(node.data.members) ? node.data.members : [];
		const linked = new Set<string>();
		for (const member of list as { transformId?: unknown }[]) {
			if (typeof member?.transformId === 'string' && member.transformId !== '')
				linked.add(member.transformId);
		}
		if (linked.size === 0) continue;
		const entry = { workflowId: node.id, workflowLabel: String(node.data.label ?? '') };
		const group = groups++;
		for (const id of linked) {
			members.set(id, entry);
			const of = groupsOf.get(id);
			if (of) of.push(group);
			else groupsOf.set(id, [group]);
		}
	}
	const internalEdges = new Set<string>();
	if (groups > 0) {
		for (const edge of edges) {
			const source = groupsOf.get(edge.source);
			const target = groupsOf.get(edge.target);
			if (source && target && source.some((group) => target.includes(group)))
				internalEdges.add(edge.id);
		}
	}
	return { members, internalEdges };
}

/**
 * Table id → the labels of the retrieved data points it feeds, without surrounding blanks (a
 * column dragged out keeps its name's blanks, the data point made from it does not).
 */
export function usedColumns(
	nodes: readonly DiagramNode[],
	edges: readonly DiagramEdge[]
): Map<string, Set<string>> {
	const byId = new Map(nodes.map((node) => [node.id, node]));
	const used = new Map<string, Set<string>>();
	for (const edge of edges) {
		const table = byId.get(edge.source);
		const point = byId.get(edge.target);
		if (table?.type !== 'table' || point?.type !== 'datapoint') continue;
		if (point.data.source !== 'retrieved') continue;
		let names = used.get(table.id);
		if (!names) used.set(table.id, (names = new Set()));
		names.add(String(point.data.label ?? '').trim());
	}
	return used;
}

export interface DrawContext {
	nodes: readonly DiagramNode[];
	edges: readonly DiagramEdge[];
	/** Worst severity per node id (empty in design mode). */
	severities: Readonly<Record<string, Severity>>;
}

/** The display fields of every stored node, by id. */
export function nodeDisplays(context: DrawContext): Map<string, NodeDisplay> {
	const { members } = workflowMembership(context.nodes, context.edges);
	const used = usedColumns(context.nodes, context.edges);
	const displays = new Map<string, NodeDisplay>();
	for (const node of context.nodes) {
		const display: NodeDisplay = {
			isDropTarget: false,
			isCompatibleDropTarget: false,
			_validationSeverity: context.severities[node.id] ?? null,
			_workflowMembership: members.get(node.id) ?? null
		};
		if (node.type === 'table') display.usedColumns = [...(used.get(node.id) ?? [])];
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
		const { internalEdges } = workflowMembership(context.nodes, context.edges);
		const held = new Map(current.map((edge) => [edge.id, edge]));
		const inputs = new Map<string, { stored: DiagramEdge; muted: boolean }>();
		const drawn = context.edges.map((stored) => {
			const muted = internalEdges.has(stored.id);
			inputs.set(stored.id, { stored, muted });
			const before = this.#edgeInputs.get(stored.id);
			const mine = held.get(stored.id);
			if (mine && before && before.stored === stored && before.muted === muted) return mine;
			return drawEdge(stored, muted, mine?.selected === true);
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
