import { describe, expect, it } from 'vitest';
import type { Region } from '$interfaces/diagram';
import {
	cycleOverlap,
	drawnRegion,
	dropNode,
	movedRegion,
	percentIn,
	regionsAt,
	resizedRegion
} from './geometry';

const region = (
	id: string,
	x: number,
	y: number,
	width: number,
	height: number,
	elementIds: string[] = []
): Region => ({
	id,
	position: { x, y },
	size: { width, height },
	elementIds
});

describe('drawing a region', () => {
	it.each([
		['1 × 5 % makes nothing', { x: 10, y: 10 }, { x: 11, y: 15 }, null],
		['5 × 1 % makes nothing', { x: 10, y: 10 }, { x: 15, y: 11 }, null],
		[
			'drawn up and left, normalised',
			{ x: 40, y: 30 },
			{ x: 20, y: 10 },
			{ x: 20, y: 10, width: 20, height: 20 }
		]
	])('%s', (_name, start, end, expected) => {
		const drawn = drawnRegion(start, end, 'r');
		if (expected === null) expect(drawn).toBeNull();
		else
			expect(drawn).toEqual(region('r', expected.x, expected.y, expected.width, expected.height));
	});
});

describe('moving and resizing a region', () => {
	it('keeps a moved region inside the image', () => {
		expect(movedRegion(region('r', 10, 10, 30, 20), { x: 85, y: -4 }).position).toEqual({
			x: 70,
			y: 0
		});
	});

	it.each([
		[
			'west handle +25 stops at the smallest width',
			'w',
			25,
			0,
			{ x: 35, y: 10, width: 3, height: 20 }
		],
		['east handle grows', 'e', 15, 0, { x: 10, y: 10, width: 35, height: 20 }],
		['north-west handle -5/-5', 'nw', -5, -5, { x: 5, y: 5, width: 25, height: 25 }],
		[
			'south handle past the bottom keeps the region inside the image',
			's',
			0,
			90,
			{ x: 10, y: 0, width: 20, height: 100 }
		]
	] as const)('%s', (_name, handle, dx, dy, expected) => {
		const resized = resizedRegion(region('r', 10, 10, 20, 20), handle, dx, dy);
		expect({ ...resized.position, ...resized.size }).toEqual(expected);
	});
});

describe('dropping a node id', () => {
	let n = 0;
	const newId = () => `new-${++n}`;
	const regions = [region('a', 10, 10, 30, 30, ['x']), region('b', 20, 20, 30, 30)];

	it('outside every region makes an 8 × 5 region held inside the image', () => {
		const { regions: after, regionId } = dropNode(regions, 'n1', { x: 2, y: 1 }, newId);
		expect(after).toHaveLength(3);
		expect(after[2]).toEqual({ ...region(regionId, 0, 0, 8, 5, ['n1']) });
	});

	it('on two regions goes to the first, once', () => {
		const first = dropNode(regions, 'n1', { x: 25, y: 25 }, newId);
		expect(first.regionId).toBe('a');
		expect(first.regions.map((r) => r.elementIds)).toEqual([['x', 'n1'], []]);
		const again = dropNode(first.regions, 'n1', { x: 25, y: 25 }, newId);
		expect(again.regions[0]?.elementIds).toEqual(['x', 'n1']);
	});
});

describe('overlapping regions and pointer positions', () => {
	it('lists the regions under a point in order and cycles them with wrapping', () => {
		const overlap = regionsAt(
			[region('a', 0, 0, 50, 50), region('b', 10, 10, 50, 50), region('c', 80, 80, 5, 5)],
			{
				x: 20,
				y: 20
			}
		);
		expect(overlap).toEqual(['a', 'b']);
		expect(cycleOverlap(overlap, 0)).toEqual({ index: 1, id: 'b' });
		expect(cycleOverlap(overlap, 1)).toEqual({ index: 0, id: 'a' });
		expect(cycleOverlap(['a'], 0)).toBeNull();
	});

	it('turns a pointer into percent of the image, clamped to it', () => {
		const box = { left: 100, top: 50, width: 400, height: 200 };
		expect(percentIn(box, 200, 100)).toEqual({ x: 25, y: 25 });
		expect(percentIn(box, 0, 400)).toEqual({ x: 0, y: 100 });
	});
});
