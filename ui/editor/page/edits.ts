/**
 * The changes the editor builds itself: edits no rule takes part in (where a node stands,
 * what a field holds). Changes that follow rules (deleting with what refers to it, connecting,
 * renaming regions) are computed by the engine.
 */
import type { DiagramEdge, DiagramNode, DocumentPatch, XYPosition } from '$interfaces/diagram';

/** The nodes at new places; unknown ids and nodes already there are left out. */
export function movePatch(
	nodes: readonly DiagramNode[],
	positions: Readonly<Record<string, XYPosition>>
): DocumentPatch {
	const moved: DiagramNode[] = [];
	for (const node of nodes) {
		const to = Object.hasOwn(positions, node.id) ? positions[node.id] : undefined;
		if (to && (node.position.x !== to.x || node.position.y !== to.y)) {
			moved.push({ ...node, position: { x: to.x, y: to.y } });
		}
	}
	return moved.length ? { upsertNodes: moved } : {};
}

/** Fields merged into the `data` of some nodes. */
export function dataPatch(
	nodes: readonly DiagramNode[],
	ids: ReadonlySet<string>,
	fields: Record<string, unknown>,
	extra: (node: DiagramNode) => Partial<DiagramNode> = () => ({})
): DocumentPatch {
	const changed = nodes
		.filter((node) => ids.has(node.id))
		.map((node) => ({ ...node, ...extra(node), data: { ...node.data, ...fields } }));
	return changed.length ? { upsertNodes: changed } : {};
}

/** Two changes as one: the second's lists after the first's (disjoint records). */
export function joinPatches(first: DocumentPatch, second: DocumentPatch): DocumentPatch {
	const joined: Record<string, unknown[]> = { ...(first as Record<string, unknown[]>) };
	for (const [key, list] of Object.entries(second as Record<string, unknown[]>)) {
		joined[key] = key === 'hiddenNodeTypes' ? list : [...(joined[key] ?? []), ...list];
	}
	return joined as DocumentPatch;
}

/** The edges taking new handles; unknown ids and edges already on them are left out. */
export function handlesPatch(
	edges: readonly DiagramEdge[],
	handles: Readonly<Record<string, Pick<DiagramEdge, 'sourceHandle' | 'targetHandle'>>>
): DocumentPatch {
	const changed: DiagramEdge[] = [];
	for (const edge of edges) {
		const to = Object.hasOwn(handles, edge.id) ? handles[edge.id] : undefined;
		if (to && (edge.sourceHandle !== to.sourceHandle || edge.targetHandle !== to.targetHandle)) {
			changed.push({ ...edge, sourceHandle: to.sourceHandle, targetHandle: to.targetHandle });
		}
	}
	return changed.length ? { upsertEdges: changed } : {};
}

/** Nodes at new places and edges on new handles: what a layout changes. */
export function layoutPatch(
	nodes: readonly DiagramNode[],
	edges: readonly DiagramEdge[],
	layout: {
		positions: Readonly<Record<string, XYPosition>>;
		handles?: Readonly<Record<string, Pick<DiagramEdge, 'sourceHandle' | 'targetHandle'>>>;
	}
): DocumentPatch {
	return joinPatches(movePatch(nodes, layout.positions), handlesPatch(edges, layout.handles ?? {}));
}

/** A label without its trailing copy number: "Total (7)" → "Total". */
export function labelBase(label: string): string {
	return label.replace(/\s*\(\d+\)$/, '');
}

/** The copy's label: the base with the smallest number from 2 that no label in `taken` has. */
export function copyLabel(label: string, taken: Iterable<string>): string {
	const base = labelBase(label);
	const used = new Set(taken);
	let n = 2;
	while (used.has(`${base} (${n})`)) n++;
	return `${base} (${n})`;
}

/** Kinds that are not copied: a screen node stands for its screen, an image for its file. */
const uncopiedKinds = new Set(['screen', 'image']);

/**
 * A copy of a node 40 px right and down, with a deep copy of its data and the next free
 * "(n)" label among the nodes of its kind; null for unknown ids, screens and images.
 */
export function duplicatePatch(
	nodes: readonly DiagramNode[],
	id: string,
	newId: string
): { patch: DocumentPatch; id: string } | null {
	const node = nodes.find((candidate) => candidate.id === id);
	if (!node || uncopiedKinds.has(node.type)) return null;
	const labelOf = (of: DiagramNode) => (typeof of.data.label === 'string' ? of.data.label : '');
	const taken = nodes.filter((other) => other.type === node.type).map(labelOf);
	const copy: DiagramNode = {
		id: newId,
		type: node.type,
		position: { x: node.position.x + 40, y: node.position.y + 40 },
		data: { ...structuredClone(node.data), label: copyLabel(labelOf(node), taken) }
	};
	return { patch: { upsertNodes: [copy] }, id: newId };
}
