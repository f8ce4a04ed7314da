/**
 * The screen view's pointer rules as pure functions over regions: positions and sizes are
 * percentages of the screen image, so nothing here knows about pixels or the DOM.
 */
import type { Region, XYPosition } from '$interfaces/diagram';

export type ResizeHandle = 'n' | 's' | 'e' | 'w' | 'ne' | 'nw' | 'se' | 'sw';
export const RESIZE_HANDLES: readonly ResizeHandle[] = ['nw', 'n', 'ne', 'e', 'se', 's', 'sw', 'w'];

/** The smallest side a resized region keeps, in percent. */
const MIN_SIDE = 3;
/** The size of a region made by dropping a node outside every region. */
const DROP_SIZE = { width: 8, height: 5 };

/** `value` within low…high; when the range is empty, `low` wins. */
const clamp = (value: number, low: number, high: number) => Math.max(low, Math.min(value, high));

/** A pointer position inside an element's box, in percent of its width and height (0…100). */
export function percentIn(
	box: { left: number; top: number; width: number; height: number },
	clientX: number,
	clientY: number
): XYPosition {
	return {
		x: box.width > 0 ? clamp(((clientX - box.left) / box.width) * 100, 0, 100) : 0,
		y: box.height > 0 ? clamp(((clientY - box.top) / box.height) * 100, 0, 100) : 0
	};
}

export function contains(region: Region, p: XYPosition): boolean {
	return (
		p.x >= region.position.x &&
		p.x <= region.position.x + region.size.width &&
		p.y >= region.position.y &&
		p.y <= region.position.y + region.size.height
	);
}

/** The region a drawn rectangle becomes, or null when it is not wider and taller than 1 %. */
export function drawnRegion(start: XYPosition, end: XYPosition, id: string): Region | null {
	const width = Math.abs(end.x - start.x);
	const height = Math.abs(end.y - start.y);
	if (!(width > 1 && height > 1)) return null;
	return {
		id,
		position: { x: Math.min(start.x, end.x), y: Math.min(start.y, end.y) },
		size: { width, height },
		elementIds: []
	};
}

/** A region moved so its corner is at `to`, kept inside the image. */
export function movedRegion(region: Region, to: XYPosition): Region {
	return {
		...region,
		position: {
			x: clamp(to.x, 0, 100 - region.size.width),
			y: clamp(to.y, 0, 100 - region.size.height)
		}
	};
}

/**
 * A region as it was at the start of a resize, dragged by (dx, dy) percent on `handle`.
 * A side never grows past the whole image, so the region always fits inside it.
 */
export function resizedRegion(start: Region, handle: ResizeHandle, dx: number, dy: number): Region {
	let { x, y } = start.position;
	let { width, height } = start.size;
	if (handle.includes('e')) width = Math.max(MIN_SIDE, start.size.width + dx);
	if (handle.includes('w')) {
		x = start.position.x + dx;
		width = Math.max(MIN_SIDE, start.size.width - dx);
	}
	if (handle.includes('s')) height = Math.max(MIN_SIDE, start.size.height + dy);
	if (handle.includes('n')) {
		y = start.position.y + dy;
		height = Math.max(MIN_SIDE, start.size.height - dy);
	}
	width = Math.min(width, 100);
	height = Math.min(height, 100);
	return {
		...start,
		position: { x: clamp(x, 0, 100 - width), y: clamp(y, 0, 100 - height) },
		size: { width, height }
	};
}

/** The ids of the regions under a point, in region order. */
export function regionsAt(regions: readonly Region[], p: XYPosition): string[] {
	return regions.filter((region) => contains(region, p)).map((region) => region.id);
}

/**
 * A node id dropped at `p`: the first region under it lists the id (once), or a new 8 × 5
 * region around the point holds it. Returns the new list and the region to select.
 */
export function dropNode(
	regions: readonly Region[],
	nodeId: string,
	p: XYPosition,
	newId: () => string
): { regions: Region[]; regionId: string } {
	const hit = regions.find((region) => contains(region, p));
	if (hit) {
		const listed = hit.elementIds.includes(nodeId);
		return {
			regions: listed
				? [...regions]
				: regions.map((r) => (r === hit ? { ...r, elementIds: [...r.elementIds, nodeId] } : r)),
			regionId: hit.id
		};
	}
	const region: Region = {
		id: newId(),
		position: {
			x: Math.max(0, p.x - DROP_SIZE.width / 2),
			y: Math.max(0, p.y - DROP_SIZE.height / 2)
		},
		size: { ...DROP_SIZE },
		elementIds: [nodeId]
	};
	return { regions: [...regions, region], regionId: region.id };
}

/** The next of the overlapping regions, wrapping. */
export function cycleOverlap(
	overlap: readonly string[],
	index: number
): { index: number; id: string } | null {
	if (overlap.length < 2) return null;
	const next = (index + 1) % overlap.length;
	return { index: next, id: overlap[next]! };
}
