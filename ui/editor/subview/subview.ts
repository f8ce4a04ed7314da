/** What the subview view draws: its nodes at their subview places, and the edges among them. */
import type { DiagramEdge, DiagramNode, Subview, SubviewPlacement } from '$interfaces/diagram';

export interface SubviewNode {
	id: string;
	type: string;
	position: { x: number; y: number };
	data: Record<string, unknown>;
	[field: string]: unknown;
}

/**
 * The main nodes placed in the subview, in main-diagram order, each at its subview place and
 * without display fields; and the main edges whose two ends are both drawn.
 */
export function subviewDrawn(
	subview: Subview,
	nodes: readonly DiagramNode[],
	edges: readonly DiagramEdge[]
): { nodes: SubviewNode[]; edges: DiagramEdge[] } {
	const places = new Map(subview.nodePositions.map((place) => [place.nodeId, place]));
	const drawn: SubviewNode[] = [];
	for (const node of nodes) {
		const place = places.get(node.id);
		if (!place) continue;
		// The main canvas's filter fields do not apply here.
		const plain: SubviewNode = {
			...node,
			data: { ...node.data },
			position: { x: place.x, y: place.y }
		};
		delete plain.hidden;
		delete plain.class;
		drawn.push(plain);
	}
	const ids = new Set(drawn.map((node) => node.id));
	return {
		nodes: drawn,
		edges: edges.filter((edge) => ids.has(edge.source) && ids.has(edge.target))
	};
}

/** "0 nodes", "1 node", "3 nodes": the count of the subview's entries. */
export function nodeCount(subview: Subview): string {
	const count = subview.nodePositions.length;
	return `${count} node${count === 1 ? '' : 's'}`;
}

/** The drawn nodes' places, in drawn order: the subview's new entries after a drag. */
export function placesOf(nodes: readonly { id: string; position: { x: number; y: number } }[]) {
	return nodes.map((node): SubviewPlacement => ({
		nodeId: node.id,
		x: node.position.x,
		y: node.position.y
	}));
}
