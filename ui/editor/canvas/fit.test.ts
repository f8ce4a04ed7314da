import { describe, expect, it } from 'vitest';
import type { DiagramNode } from '$interfaces/diagram';
import { centreViewport, diagramBounds, revealViewport } from './fit';

const at = (id: string, x: number, y: number, extra: Partial<DiagramNode> = {}): DiagramNode => ({
	id,
	type: 'datapoint',
	position: { x, y },
	data: {},
	...extra
});

describe('the box the view is fitted to', () => {
	it('holds every node, drawn or not', () => {
		const nodes = [at('a', 0, 0), at('b', 1000, 500)];
		// Only a has been drawn (measured); b counts with the estimated size.
		expect(diagramBounds(nodes, [{ id: 'a', measured: { width: 150, height: 60 } }])).toEqual({
			x: 0,
			y: 0,
			width: 1200,
			height: 600
		});
	});

	it('draws images at most 400 wide, in proportion', () => {
		const image = at('i', 10, 20, { type: 'image', data: { url: 'x', width: 1600, height: 900 } });
		expect(diagramBounds([image], [])).toEqual({ x: 10, y: 20, width: 400, height: 225 });
	});

	it('has no box without visible nodes', () => {
		expect(diagramBounds([], [])).toBeNull();
		expect(diagramBounds([at('h', 0, 0, { hidden: true })], [])).toBeNull();
	});
});

describe('bringing a node into view', () => {
	// A 1000 × 600 area at zoom 1 and at zoom 0.5; the margin is 40.
	const area = { width: 1000, height: 600 };
	const box = (x: number, y: number) => ({ x, y, width: 200, height: 100 });
	it.each([
		{
			case: 'inside: the view stays',
			view: { x: 0, y: 0, zoom: 1 },
			at: box(100, 100),
			next: null
		},
		{
			case: 'beyond the right edge: moved left until it is just inside',
			view: { x: 0, y: 0, zoom: 1 },
			at: box(1400, 100),
			next: { x: -640, y: 0, zoom: 1 }
		},
		{
			case: 'above and left of the view: moved down and right',
			view: { x: 0, y: 0, zoom: 1 },
			at: box(-300, -50),
			next: { x: 340, y: 90, zoom: 1 }
		},
		{
			case: 'below the view, zoomed out: the zoom is kept',
			view: { x: 100, y: 0, zoom: 0.5 },
			at: box(100, 1300),
			next: { x: 100, y: -140, zoom: 0.5 }
		},
		{
			case: 'within the margin counts as outside',
			view: { x: 0, y: 0, zoom: 1 },
			at: box(770, 100),
			next: { x: -10, y: 0, zoom: 1 }
		}
	])('$case', ({ view, at, next }) => {
		expect(revealViewport(view, at, area)).toEqual(next);
	});

	it('shows a box larger than the area from its top-left corner', () => {
		const wide = { x: 500, y: 100, width: 3000, height: 100 };
		expect(revealViewport({ x: 0, y: 0, zoom: 1 }, wide, area)).toEqual({ x: -460, y: 0, zoom: 1 });
	});

	it('keeps a node out from under a panel by counting only the uncovered width', () => {
		// 320 px of a 1000 px pane are covered: a node at x 700 is hidden by the panel.
		const uncovered = { width: 680, height: 600 };
		expect(revealViewport({ x: 0, y: 0, zoom: 1 }, box(700, 100), area)).toBeNull();
		expect(revealViewport({ x: 0, y: 0, zoom: 1 }, box(700, 100), uncovered)).toEqual({
			x: -260,
			y: 0,
			zoom: 1
		});
	});
});

describe('centring a node', () => {
	it('puts the box centre in the middle of the area at the same zoom', () => {
		const box = { x: 5000, y: 3000, width: 200, height: 100 };
		const view = centreViewport({ x: 0, y: 0, zoom: 0.5 }, box, { width: 1000, height: 800 });
		expect(view).toEqual({ x: 500 - 5100 * 0.5, y: 400 - 3050 * 0.5, zoom: 0.5 });
		// The centre lands on the middle of the screen.
		expect(5100 * view.zoom + view.x).toBe(500);
		expect(3050 * view.zoom + view.y).toBe(400);
	});
});
