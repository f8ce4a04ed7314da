/**
 * The canvas as a PNG: the nodes other than images are framed with 10 % padding and drawn at
 * twice their diagram size, without the zoom controls, the minimap, the dotted background and
 * the graph component's attribution.
 * The canvas viewport is moved for the capture and put back in every case.
 */
import { toPng } from 'html-to-image';
import { boundsOf, type Box } from '../canvas/fit';
import { downloadDataUrl } from './download';

export type Rect = Box;

export interface PngFrame {
	/** The picture's size in pixels. */
	width: number;
	height: number;
	/** The viewport transform that shows the framed area in the picture. */
	viewport: { x: number; y: number; zoom: number };
}

const PADDING = 0.1;
const PIXEL_RATIO = 2;
const MIN_ZOOM = 0.5;
const MAX_ZOOM = 2;

/**
 * The picture size and the viewport for a box of nodes: the box grows by 10 % of its width
 * and height on each side, the picture is that area at pixel ratio 2, and the viewport fits
 * the area into the picture with the zoom held between 0.5 and 2.
 */
export function pngFrame(bounds: Rect): PngFrame {
	const framed = {
		x: bounds.x - bounds.width * PADDING,
		y: bounds.y - bounds.height * PADDING,
		width: bounds.width * (1 + 2 * PADDING),
		height: bounds.height * (1 + 2 * PADDING)
	};
	const width = Math.max(1, Math.round(framed.width * PIXEL_RATIO));
	const height = Math.max(1, Math.round(framed.height * PIXEL_RATIO));
	const fit = Math.min(width / (framed.width || 1), height / (framed.height || 1));
	const zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, fit));
	const centreX = framed.x + framed.width / 2;
	const centreY = framed.y + framed.height / 2;
	return {
		width,
		height,
		viewport: { x: width / 2 - centreX * zoom, y: height / 2 - centreY * zoom, zoom }
	};
}

/** Parts of the canvas that stay out of the picture. */
const LEFT_OUT = [
	'svelte-flow__minimap',
	'svelte-flow__controls',
	'svelte-flow__background',
	'svelte-flow__attribution'
];

function keep(node: HTMLElement): boolean {
	const classes = node.classList;
	return !classes || !LEFT_OUT.some((name) => classes.contains(name));
}

export interface CanvasPicture {
	/** The canvas's root element (the node-graph component's container). */
	canvas: HTMLElement;
	/** Its viewport element, whose transform places the diagram. */
	viewportElement: HTMLElement;
	/** Boxes of the nodes that are not images, in diagram coordinates. */
	nodeBoxes: readonly Rect[];
	fileName?: string;
}

/**
 * Renders and downloads the picture. Does nothing (and answers false) when there is no node to
 * draw; the viewport's transform is restored whether the rendering works or not.
 */
export async function exportCanvasPng(picture: CanvasPicture): Promise<boolean> {
	const bounds = boundsOf(picture.nodeBoxes);
	if (!bounds) return false;
	const frame = pngFrame(bounds);
	const { viewportElement } = picture;
	const before = viewportElement.style.transform;
	const { x, y, zoom } = frame.viewport;
	viewportElement.style.transform = `translate(${x}px, ${y}px) scale(${zoom})`;
	try {
		const dataUrl = await toPng(picture.canvas, {
			width: frame.width,
			height: frame.height,
			pixelRatio: 1,
			backgroundColor: '#ffffff',
			style: { width: `${frame.width}px`, height: `${frame.height}px` },
			filter: keep
		});
		downloadDataUrl(picture.fileName ?? 'pelorant-canvas.png', dataUrl);
		return true;
	} finally {
		viewportElement.style.transform = before;
	}
}

/**
 * The editor's canvas as a picture: the canvas element and its viewport are found in the page,
 * and each node's box is its diagram position with the size it is drawn at.
 */
export async function exportPagePng(
	nodes: readonly { id: string; position: { x: number; y: number } }[],
	fileName: string
): Promise<boolean> {
	if (typeof document === 'undefined' || nodes.length === 0) return false;
	const canvas = document.querySelector<HTMLElement>('.svelte-flow');
	const viewportElement = canvas?.querySelector<HTMLElement>('.svelte-flow__viewport');
	if (!canvas || !viewportElement) return false;
	const nodeBoxes = nodes.map((node) => {
		const drawn = canvas.querySelector<HTMLElement>(
			`.svelte-flow__node[data-id="${CSS.escape(node.id)}"]`
		);
		return {
			x: node.position.x,
			y: node.position.y,
			width: drawn?.offsetWidth || DEFAULT_BOX.width,
			height: drawn?.offsetHeight || DEFAULT_BOX.height
		};
	});
	return exportCanvasPng({ canvas, viewportElement, nodeBoxes, fileName });
}

/** The size assumed for a node the canvas has not drawn (outside the visible area). */
const DEFAULT_BOX = { width: 180, height: 90 };
