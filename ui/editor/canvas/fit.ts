/** The box around a diagram's nodes, for fitting the view to all of them. */
import type { DiagramNode } from '$interfaces/diagram';

interface Drawn {
	id: string;
	measured?: { width?: number; height?: number };
}

/** The size assumed for a node the canvas has not drawn yet. */
const ESTIMATE = { width: 200, height: 100 };
const IMAGE_MAX_WIDTH = 400;

function estimate(node: DiagramNode): { width: number; height: number } {
	if (node.type === 'image') {
		const width = Number(node.data.width) || ESTIMATE.width;
		const height = Number(node.data.height) || ESTIMATE.height;
		const drawnWidth = Math.min(width, IMAGE_MAX_WIDTH);
		return { width: drawnWidth, height: (height * drawnWidth) / width };
	}
	return ESTIMATE;
}

export function diagramBounds(
	nodes: readonly DiagramNode[],
	drawn: readonly Drawn[]
): { x: number; y: number; width: number; height: number } | null {
	if (nodes.length === 0) return null;
	const measured = new Map(drawn.map((d) => [d.id, d.measured]));
	let left = Infinity;
	let top = Infinity;
	let right = -Infinity;
	let bottom = -Infinity;
	for (const node of nodes) {
		if (node.hidden) continue;
		const size = measured.get(node.id);
		const guess = estimate(node);
		const width = size?.width || guess.width;
		const height = size?.height || guess.height;
		left = Math.min(left, node.position.x);
		top = Math.min(top, node.position.y);
		right = Math.max(right, node.position.x + width);
		bottom = Math.max(bottom, node.position.y + height);
	}
	if (left === Infinity) return null;
	return { x: left, y: top, width: right - left, height: bottom - top };
}
