import { describe, expect, it } from 'vitest';
import { around, boxesById, inView, renewAllBoxes, sameItems } from './in-view';

const node = (id: string, x: number, y: number, measured?: { width: number; height: number }) => ({
	id,
	position: { x, y },
	...(measured ? { measured } : {})
});
const edge = (source: string, target: string) => ({ id: `${source}-${target}`, source, target });
const ids = (list: readonly { id: string }[]) => list.map((item) => item.id);

describe('the nodes and edges handed to the graph component', () => {
	// The view: 0..1000 × 0..500, the same area to join and to stay. Nodes count with
	// 200 × 100 until measured.
	const view = { x: 0, y: 0, width: 1000, height: 500 };
	const areas = { join: view, keep: view };
	const nodes = [
		node('in', 100, 100),
		node('edge-of-view', 990, 490),
		node('near', -150, 0),
		node('far-left', -5000, 200),
		node('far-right', 6000, 200),
		node('far-below', 400, 9000),
		node('far-away', 9000, 9000),
		node('measured-wide', -3000, 0, { width: 3100, height: 40 })
	];
	const boxes = boxesById(nodes);

	it('keeps the boxes up to date in place: moved and measured nodes, new ones, gone ones', () => {
		const kept = boxesById([node('a', 0, 0), node('b', 50, 50)]);
		renewAllBoxes(kept, [node('a', 10, 0, { width: 30, height: 20 }), node('c', 5, 5)]);
		expect([...kept]).toEqual([
			['a', { x: 10, y: 0, width: 30, height: 20 }],
			['c', { x: 5, y: 5, width: 200, height: 100 }]
		]);
	});

	it('holds nodes that meet the area, by their measured or estimated box', () => {
		expect(ids(inView(nodes, [], boxes, areas).nodes)).toEqual([
			'in',
			'edge-of-view',
			'near',
			'measured-wide'
		]);
	});

	it('holds an edge across the view with both its far ends, and no edge that stays outside', () => {
		const edges = [
			edge('far-left', 'far-right'), // crosses the view: both ends come along
			edge('far-below', 'far-away'), // never near the view
			edge('in', 'near'), // both ends in the view
			edge('in', 'far-away') // its span meets the view: the far end comes along
		];
		const shown = inView(nodes, edges, boxes, areas);
		expect(ids(shown.nodes)).toEqual([
			'in',
			'edge-of-view',
			'near',
			'far-left',
			'far-right',
			'far-away',
			'measured-wide'
		]);
		expect(ids(shown.edges)).toEqual(['far-left-far-right', 'in-near', 'in-far-away']);
	});

	it('keeps held nodes within the larger area, and lets new ones in only within the smaller', () => {
		const wide = { join: view, keep: around(view, 0.5) };
		// "near" (x -150) lies outside the view but inside the keep area (x from -500).
		expect(ids(inView(nodes, [], boxes, wide, new Set(['near', 'far-left'])).nodes)).toEqual([
			'in',
			'edge-of-view',
			'near',
			'measured-wide'
		]);
		// Nothing held: the same nodes, the view moved 200 to the right, come in only within it.
		const moved = { join: { ...view, x: 200 }, keep: around({ ...view, x: 200 }, 0.5) };
		expect(ids(inView(nodes, [], boxes, moved).nodes)).toEqual(['in', 'edge-of-view']);
	});

	it('lets at most so many nodes in per call, the nearest the middle first', () => {
		const row = Array.from({ length: 10 }, (_, i) => node(`n${i}`, i * 100 - 100, 200));
		const rowBoxes = boxesById(row);
		const edges = [edge('n0', 'n9'), edge('n4', 'n5')];
		// n0 … n9 stand at x = -100 … 800 (centres 0 … 900); the middle of the view is at x = 500.
		const first = inView(row, edges, rowBoxes, areas, new Set(), 3);
		expect(ids(first.nodes)).toEqual(['n4', 'n5', 'n6']);
		expect(ids(first.edges)).toEqual(['n4-n5']);
		expect(first.waiting).toBe(7);
		// The next call keeps those and lets three more in (of n2 and n8, equally far, the first).
		const second = inView(row, edges, rowBoxes, areas, new Set(ids(first.nodes)), 3);
		expect(ids(second.nodes)).toEqual(['n2', 'n3', 'n4', 'n5', 'n6', 'n7']);
		expect(second.waiting).toBe(4);
		// Without a limit everything comes in at once.
		expect(inView(row, edges, rowBoxes, areas).nodes).toHaveLength(10);
	});

	it('grows the area on every side, and compares lists item by item', () => {
		expect(around(view, 0.25)).toEqual({ x: -250, y: -125, width: 1500, height: 750 });
		const [a, b] = nodes;
		expect(sameItems([a, b], [a, b])).toBe(true);
		expect(sameItems([a, b], [b, a])).toBe(false);
		expect(sameItems([a], [a, b])).toBe(false);
	});
});
