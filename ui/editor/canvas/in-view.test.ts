import { describe, expect, it } from 'vitest';
import { around, boxesById, inView, sameItems } from './in-view';

const node = (id: string, x: number, y: number, measured?: { width: number; height: number }) => ({
	id,
	position: { x, y },
	...(measured ? { measured } : {})
});
const edge = (source: string, target: string) => ({ id: `${source}-${target}`, source, target });

describe('the nodes and edges handed to the graph component', () => {
	// The view: 0..1000 × 0..500. Nodes count with 200 × 100 until measured.
	const view = { x: 0, y: 0, width: 1000, height: 500 };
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

	it('keeps nodes that meet the area, by their measured or estimated box', () => {
		const shown = inView(nodes, [], boxes, view);
		expect(shown.nodes.map((n) => n.id)).toEqual(['in', 'edge-of-view', 'near', 'measured-wide']);
	});

	it('keeps an edge across the view with both its far ends, and no edge that stays outside', () => {
		const edges = [
			edge('far-left', 'far-right'), // crosses the view: both ends come along
			edge('far-below', 'far-away'), // never near the view
			edge('in', 'near'), // both ends already kept
			edge('in', 'far-away') // its span meets the view: the far end comes along
		];
		const shown = inView(nodes, edges, boxes, view);
		expect(shown.nodes.map((n) => n.id)).toEqual([
			'in',
			'edge-of-view',
			'near',
			'far-left',
			'far-right',
			'far-away',
			'measured-wide'
		]);
		expect(shown.edges.map((e) => e.id)).toEqual(['far-left-far-right', 'in-near', 'in-far-away']);
	});

	it('lets at most so many nodes of the area join per call, the nearest the middle first', () => {
		const row = Array.from({ length: 10 }, (_, i) => node(`n${i}`, i * 100 - 100, 200));
		const rowBoxes = boxesById(row);
		const edges = [edge('n0', 'n9'), edge('n4', 'n5')];
		// n0 … n9 stand at x = -100 … 800; the middle of the view is at x = 500.
		const first = inView(row, edges, rowBoxes, view, new Set(), 3);
		expect(first.nodes.map((n) => n.id)).toEqual(['n4', 'n5', 'n6']);
		expect(first.edges.map((e) => e.id)).toEqual(['n4-n5']);
		expect(first.waiting).toBe(7);
		// The next call holds those and lets three more join (of n2 and n8, equally far, the first).
		const second = inView(row, edges, rowBoxes, view, new Set(first.nodes.map((n) => n.id)), 3);
		expect(second.nodes.map((n) => n.id)).toEqual(['n2', 'n3', 'n4', 'n5', 'n6', 'n7']);
		expect(second.waiting).toBe(4);
		// Without a limit everything joins at once.
		expect(inView(row, edges, rowBoxes, view).nodes).toHaveLength(10);
	});

	it('grows the area on every side, and compares lists item by item', () => {
		expect(around(view, 0.25)).toEqual({ x: -250, y: -125, width: 1500, height: 750 });
		const [a, b] = nodes;
		expect(sameItems([a, b], [a, b])).toBe(true);
		expect(sameItems([a, b], [b, a])).toBe(false);
		expect(sameItems([a], [a, b])).toBe(false);
	});
});
