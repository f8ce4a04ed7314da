/**
 * The minimap's geometry: which part of the diagram its picture shows (every node and the
 * current view, with a margin) and how diagram coordinates map onto its pixels.
 */
import { union, type Box } from './fit';

export interface Viewport {
	x: number;
	y: number;
	zoom: number;
}

/** Diagram point (x, y) is drawn at ((x - left) * scale + padX, (y - top) * scale + padY). */
export interface MinimapFrame {
	left: number;
	top: number;
	scale: number;
	padX: number;
	padY: number;
	/** Diagram units per minimap pixel, for turning drags on the minimap into view moves. */
	viewScale: number;
}

/** The part of the diagram a viewport shows on a pane of the given size. */
export function visibleBox(viewport: Viewport, width: number, height: number): Box {
	const zoom = viewport.zoom || 1;
	return {
		x: -viewport.x / zoom,
		y: -viewport.y / zoom,
		width: width / zoom,
		height: height / zoom
	};
}

/**
 * The frame of a width × height minimap: the nodes' box and the view's, centred, with a margin
 * of five minimap pixels all round.
 */
export function minimapFrame(
	nodes: Box | null,
	view: Box,
	width: number,
	height: number
): MinimapFrame {
	const shown = nodes ? union(nodes, view) : view;
	const viewScale = Math.max(shown.width / width, shown.height / height) || 1;
	const offset = 5 * viewScale;
	const spanX = viewScale * width + 2 * offset;
	const spanY = viewScale * height + 2 * offset;
	const left = shown.x - (viewScale * width - shown.width) / 2 - offset;
	const top = shown.y - (viewScale * height - shown.height) / 2 - offset;
	const scale = Math.min(width / spanX, height / spanY);
	return {
		left,
		top,
		scale,
		padX: (width - spanX * scale) / 2,
		padY: (height - spanY * scale) / 2,
		viewScale
	};
}

/** A diagram box in minimap pixels. */
export function toMinimap(frame: MinimapFrame, box: Box): Box {
	return {
		x: (box.x - frame.left) * frame.scale + frame.padX,
		y: (box.y - frame.top) * frame.scale + frame.padY,
		width: box.width * frame.scale,
		height: box.height * frame.scale
	};
}

export function sameFrame(a: MinimapFrame | null, b: MinimapFrame): boolean {
	return (
		a !== null &&
		a.left === b.left &&
		a.top === b.top &&
		a.scale === b.scale &&
		a.padX === b.padX &&
		a.padY === b.padY
	);
}
