/** The element trace of one node: where it is placed and what flows in and out of it. */
import type { DiagramEdge, DiagramNode, Screen } from '$interfaces/diagram';

export interface TraceLink {
	edgeId: string;
	/** The node at the other end. */
	label: string;
	edgeType: string;
}

export interface Trace {
	label: string;
	kind: string;
	screens: { id: string; name: string }[];
	inputs: TraceLink[];
	outputs: TraceLink[];
}

const labelOf = (node: DiagramNode) =>
	typeof node.data.label === 'string' && node.data.label !== '' ? node.data.label : 'Untitled';

export function traceOf(
	node: DiagramNode,
	nodes: readonly DiagramNode[],
	edges: readonly DiagramEdge[],
	screens: readonly Screen[]
): Trace {
	const byId = new Map(nodes.map((other) => [other.id, other]));
	const link = (edge: DiagramEdge, other: DiagramNode): TraceLink => ({
		edgeId: edge.id,
		label: labelOf(other),
		edgeType: typeof edge.data?.edgeType === 'string' ? edge.data.edgeType : ''
	});
	const inputs: TraceLink[] = [];
	const outputs: TraceLink[] = [];
	for (const edge of edges) {
		const source = byId.get(edge.source);
		const target = byId.get(edge.target);
		if (edge.target === node.id && source) inputs.push(link(edge, source));
		if (edge.source === node.id && target) outputs.push(link(edge, target));
	}
	return {
		label: labelOf(node),
		kind: node.type,
		screens: screens
			.filter((screen) => (screen.regions ?? []).some((r) => r.elementIds?.includes(node.id)))
			.map((screen) => ({ id: screen.id, name: screen.name ?? '' })),
		inputs,
		outputs
	};
}
