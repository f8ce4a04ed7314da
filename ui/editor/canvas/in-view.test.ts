import { describe, expect, it } from 'vitest';
import {
	around,
	boxesById,
	inView,
	inViewAfter,
	renewAllBoxes,
	sameItems,
	type HandOverMemo
} from './in-view';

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

describe('a hand-over that follows the change alone', () => {
	type TestNode = ReturnType<typeof node> & { data?: { step: number } };
	type TestEdge = ReturnType<typeof edge>;

	it('hands over exactly what the whole pass does, or leaves the change to it', () => {
		let seed = 11;
		const random = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
		const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)]!;
		const at = () => [Math.floor(random() * 3000) - 1000, Math.floor(random() * 1600) - 500];
		let followed = 0;
		for (let run = 0; run < 30; run++) {
			let count = 0;
			const fresh = (): TestNode => {
				const [x, y] = at();
				return node(`n${count++}`, x!, y!);
			};
			let nodes: TestNode[] = Array.from({ length: 50 }, fresh);
			let edges: TestEdge[] = Array.from({ length: 20 }, () =>
				edge(pick(nodes).id, pick(nodes).id)
			);
			let view = { x: 0, y: 0, width: 1000, height: 500 };
			const areasOf = () => ({ join: around(view, 0.02), keep: around(view, 0.1) });
			let areas = areasOf();
			let handed = inView(nodes, edges, boxesById(nodes), areas, new Set(), 8);
			let memo: HandOverMemo<TestNode, TestEdge> = { nodes, edges, areas, handed };
			for (let step = 0; step < 40; step++) {
				const r = random();
				const i = Math.floor(random() * nodes.length);
				const [x, y] = at();
				const change = (next: TestNode) => (nodes = nodes.map((n, k) => (k === i ? next : n)));
				if (r < 0.3) change({ ...nodes[i]!, data: { step } });
				else if (r < 0.45) change({ ...nodes[i]!, position: { x: x!, y: y! } });
				else if (r < 0.55) change({ ...nodes[i]!, measured: { width: 40, height: 900 } });
				else if (r < 0.8) nodes = [...nodes, fresh()];
				else if (r < 0.88) {
					nodes = [...nodes, fresh()];
					edges = [...edges, edge(nodes.at(-1)!.id, pick(nodes).id)];
				} else if (r < 0.91) {
					// An edge to the node appended next, before it is there.
					edges = [...edges, edge(pick(nodes).id, `n${count}`)];
				} else if (r < 0.95) nodes = nodes.filter((_, k) => k !== i);
				else {
					view = { ...view, x: x!, y: y! };
					areas = areasOf();
				}
				const whole = inView(
					nodes,
					edges,
					boxesById(nodes),
					areas,
					new Set(handed.nodes.map((n) => n.id)),
					8
				);
				const after = inViewAfter(memo, nodes, edges, areas, handed.nodes, 8);
				if (after) {
					followed++;
					expect(ids(after.nodes)).toEqual(ids(whole.nodes));
					expect(sameItems(after.nodes, whole.nodes)).toBe(true);
					expect(sameItems(after.edges, whole.edges)).toBe(true);
					expect(after.waiting).toBe(0);
				}
				handed = after ?? whole;
				memo = { nodes, edges, areas, handed };
			}
		}
		// The usual changes were followed alone, not left to the whole pass.
		expect(followed).toBeGreaterThan(300);
	});
});
