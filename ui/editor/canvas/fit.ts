/** Where nodes stand and how big they are, drawn or not: for fitting the view and the minimap. */
import type { DiagramNode } from '$interfaces/diagram';

export interface Box {
	x: number;
	y: number;
	width: number;
	height: number;
}

type Size = { width?: number; height?: number };

/** What a box is read from: a stored node or the graph component's copy of it. */
export interface Placed {
	id: string;
	type?: string;
	position: { x: number; y: number };
	data?: Record<string, unknown>;
	hidden?: boolean;
	measured?: Size;
}

/** The size assumed for a node the canvas has not drawn yet. */
const ESTIMATE = { width: 200, height: 100 };
const IMAGE_MAX_WIDTH = 400;

function estimate(node: Placed): { width: number; height: number } {
	if (node.type === 'image') {
		const width = Number(node.data?.width) || ESTIMATE.width;
		const height = Number(node.data?.height) || ESTIMATE.height;
		const drawnWidth = Math.min(width, IMAGE_MAX_WIDTH);
		return { width: drawnWidth, height: (height * drawnWidth) / width };
	}
	return ESTIMATE;
}

/** A node's box: its measured size once drawn, else the estimate. */
export function nodeBox(node: Placed, measured: Size | undefined = node.measured): Box {
	const guess = estimate(node);
	return {
		x: node.position.x,
		y: node.position.y,
		width: measured?.width || guess.width,
		height: measured?.height || guess.height
	};
}

/** Whether two boxes (or none) are the same. */
export function sameBox(a: Box | null, b: Box | null): boolean {
	return (
		a === b ||
		(a !== null &&
			b !== null &&
			a.x === b.x &&
			a.y === b.y &&
			a.width === b.width &&
			a.height === b.height)
	);
}

/** The smallest box holding both. */
export function union(a: Box, b: Box): Box {
	const x = Math.min(a.x, b.x);
	const y = Math.min(a.y, b.y);
	return {
		x,
		y,
		width: Math.max(a.x + a.width, b.x + b.width) - x,
		height: Math.max(a.y + a.height, b.y + b.height) - y
	};
}

/** The box around every visible node (null when there is none). */
export function boundsOf(boxes: Iterable<Box>): Box | null {
	let left = Infinity;
	let top = Infinity;
	let right = -Infinity;
	let bottom = -Infinity;
	for (const box of boxes) {
		left = Math.min(left, box.x);
		top = Math.min(top, box.y);
		right = Math.max(right, box.x + box.width);
		bottom = Math.max(bottom, box.y + box.height);
	}
	if (left === Infinity) return null;
	return { x: left, y: top, width: right - left, height: bottom - top };
}

/** The box around a diagram's visible nodes, with the sizes the canvas measured where it drew them. */
export function diagramBounds(
	nodes: readonly DiagramNode[],
	drawn: readonly { id: string; measured?: Size }[]
): Box | null {
	const measured = new Map(drawn.map((d) => [d.id, d.measured]));
	return boundsOf(
		nodes.filter((node) => !node.hidden).map((node) => nodeBox(node, measured.get(node.id)))
	);
}

export interface ViewTransform {
	x: number;
	y: number;
	zoom: number;
}

/** Space kept between a revealed node and the edge of the view, in screen pixels. */
const REVEAL_MARGIN = 40;

/**
 * The view moved just enough, at the same zoom, for `box` (diagram coordinates) to lie within
 * `area` (the visible part of the pane, from its top-left corner) with a margin; null when it
 * lies there already. A box larger than the area is shown from its top-left corner.
 */
export function revealViewport(
	view: ViewTransform,
	box: Box,
	area: { width: number; height: number },
	margin = REVEAL_MARGIN
): ViewTransform | null {
	const shift = (start: number, size: number, offset: number, room: number) => {
		const from = start * view.zoom + offset;
		const to = from + size * view.zoom;
		if (from >= margin && to <= room - margin) return offset;
		if (from < margin || to - from > room - 2 * margin) return offset + margin - from;
		return offset + room - margin - to;
	};
	const x = shift(box.x, box.width, view.x, area.width);
	const y = shift(box.y, box.height, view.y, area.height);
	if (x === view.x && y === view.y) return null;
	return { x, y, zoom: view.zoom };
}

/** The view at the same zoom with the box's centre in the middle of the area. */
export function centreViewport(
	view: ViewTransform,
	box: Box,
	area: { width: number; height: number }
): ViewTransform {
	return {
		x: area.width / 2 - (box.x + box.width / 2) * view.zoom,
		y: area.height / 2 - (box.y + box.height / 2) * view.zoom,
		zoom: view.zoom
	};
}
