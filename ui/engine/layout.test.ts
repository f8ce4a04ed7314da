/**
 * The layout methods through the typed wrapper and the WebAssembly module: the shapes the
 * editor will use (the case tables in engine/cases cover the rules themselves).
 */
import { describe, expect, it } from 'vitest';
import type { DiagramDocument } from '$interfaces/diagram';
import { layoutGraph } from '../../bench/layout-graphs.mjs';
import { EngineError } from './engine';
import { testEngine } from './testing';

const node = (id: string, type: string, x = 0, y = 0) => ({
	id,
	type,
	position: { x, y },
	data: { label: id }
});

const doc: DiagramDocument = {
	nodes: [
		node('a', 'datapoint', 500, 500),
		node('b', 'datapoint', 900, 100),
		node('c', 'actor', 10, 10),
		node('img', 'image', 5, 5)
	],
	edges: [{ id: 'e', source: 'a', target: 'b' }],
	subviews: [{ id: 'sv', nodePositions: [{ nodeId: 'a', x: 1, y: 2 }] }]
};

describe('layout through the engine', () => {
	it('lays out the held document, around a node, and a subview', () => {
		const engine = testEngine();
		engine.setDocument(doc);
		expect(engine.layoutDocument()).toEqual({
			positions: {
				a: { x: 40, y: 40 },
				b: { x: 40, y: 260 },
				c: { x: 340, y: 40 }
			},
			handles: { e: { sourceHandle: 'source-bottom', targetHandle: 'target-top' } }
		});
		// Anchored on b: b keeps its place, a moves with it.
		expect(engine.layoutDocument({ around: 'b', direction: 'LR' })).toEqual({
			positions: {
				a: { x: 580, y: 100 },
				b: { x: 900, y: 100 }
			},
			handles: { e: { sourceHandle: 'source-right', targetHandle: 'target-left' } }
		});
		const subview = engine.layoutDocument({ subviewId: 'sv' });
		expect(subview.nodePositions).toEqual([{ nodeId: 'a', x: 0, y: 40 }]);
		engine.dispose();
	});

	it('checks a document as it is opened and answers the correction', () => {
		const engine = testEngine();
		const column: DiagramDocument = {
			nodes: Array.from({ length: 12 }, (_, i) => node(`n${i}`, 'actor', i < 9 ? 0 : 150, i * 100)),
			edges: []
		};
		const report = engine.layoutHealth(column);
		expect(report.critical).toBe(true);
		expect(report.notice).toBe(
			'Layout auto-corrected:\n75% of nodes in a single column (150px wide)'
		);
		expect(Object.keys(report.positions ?? {})).toHaveLength(12);
		expect(engine.layoutHealth(doc)).toEqual({
			issues: [],
			critical: false,
			positions: null,
			handles: null,
			notice: null
		});
		engine.dispose();
	});

	it('answers centres and routes for the decision-tree viewer, and refuses bad requests', () => {
		const engine = testEngine();
		const tree = engine.layeredLayout({
			nodes: [
				{ id: 'start', width: 180, height: 56 },
				{ id: 'end', width: 180, height: 56 }
			],
			edges: [{ id: 'dt-edge-1', source: 'start', target: 'end' }],
			nodeSeparation: 50,
			rankSeparation: 70,
			marginX: 40,
			marginY: 40
		});
		expect(tree.width).toBe(260);
		expect(tree.nodes.start).toEqual({ x: 130, y: 68 });
		expect(tree.edges[0]?.points).toEqual([
			{ x: 130, y: 96 },
			{ x: 130, y: 166 }
		]);
		expect(() =>
			engine.computeLayout({
				nodes: [{ id: 'a', type: 'actor' }],
				edges: [{ source: 'a', target: 'x' }]
			})
		).toThrow(new EngineError('bad-arguments', 'edges[0].target "x" names no node'));
		engine.dispose();
	});

	it('lays out 10,000 nodes whose edges join any two of them, every edge running down', () => {
		// The shape that once kept the ranking busy for far longer than any user waits.
		const graph = layoutGraph('anypair', 10_000, 1);
		const engine = testEngine();
		const drawing = engine.layeredLayout(graph);
		expect(Object.keys(drawing.nodes)).toHaveLength(graph.nodes.length);
		for (const edge of graph.edges) {
			expect(drawing.nodes[edge.target]!.y).toBeGreaterThan(drawing.nodes[edge.source]!.y);
		}
		engine.dispose();
	}, 60_000);
});
