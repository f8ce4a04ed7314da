import { describe, expect, it } from 'vitest';
import type { DecisionTree, TreeNode } from '$interfaces/decision-trees';
import { testEngine } from '$engine/testing';
import {
	drawTree,
	layoutRequest,
	nodeColours,
	pan,
	shorten,
	START_VIEW,
	treeFile,
	treeFileName,
	treeMeta,
	wheelZoom
} from './tree-view';

const tree: DecisionTree = {
	id: 'dt-1',
	projectId: 'p1',
	name: 'Check: Eligibility 2',
	nodes: [
		{
			id: 'dt-node-1',
			type: 'start',
			label: 'A start label of 24 chr!',
			description: 'Entry point'
		},
		{
			id: 'dt-node-2',
			type: 'decision',
			label: 'A decision label of thirty ch',
			condition: 'Is A decision label of thirty ch valid?'
		},
		{ id: 'dt-node-3', type: 'outcome', label: 'A Invalid', outcome: 'failure' },
		{ id: 'dt-node-4', type: 'action', label: 'T' }
	],
	edges: [
		{ id: 'dt-edge-1', source: 'dt-node-1', target: 'dt-node-2' },
		{ id: 'dt-edge-2', source: 'dt-node-2', target: 'dt-node-3', label: 'No', isDefault: false },
		{ id: 'dt-edge-3', source: 'dt-node-2', target: 'dt-node-4', label: 'Yes', isDefault: true }
	],
	rootNodeId: 'dt-node-1',
	generatedFrom: { nodeId: 't', nodeLabel: 'T', nodeType: 'transform', traceDepth: 1 },
	createdAt: '2025-03-05T10:00:00.000Z',
	updatedAt: '2025-03-05T10:00:00.000Z'
};

describe('drawing a tree', () => {
	it.each([
		[{ type: 'start' }, '#6366f1'],
		[{ type: 'decision' }, '#f59e0b'],
		[{ type: 'action' }, '#3b82f6'],
		[{ type: 'something else' }, '#3b82f6'],
		[{ type: 'outcome' }, '#10b981'],
		[{ type: 'outcome', outcome: 'success' }, '#10b981'],
		[{ type: 'outcome', outcome: 'failure' }, '#ef4444'],
		[{ type: 'outcome', outcome: 'warning' }, '#f59e0b'],
		[{ type: 'outcome', outcome: 'neutral' }, '#6b7280'],
		[{ type: 'outcome', outcome: 'toString' }, '#10b981']
	])('%o is filled %s', (node, fill) => {
		expect(nodeColours(node as TreeNode).fill).toBe(fill);
	});

	it('shortens a 30-character decision label to 25 and keeps a 24-character start label whole', () => {
		const drawing = drawTree(tree, null);
		expect(drawing.nodes[0]!.label).toBe('A start label of 24 chr!');
		expect(shorten('A start label of 25 chrs!', 24, 21)).toBe('A start label of 25 c...');
		expect(drawing.nodes[1]!.label).toBe('A decision label of thirt...');
		expect(drawing.nodes[1]!.second).toBe('Is A decision label of thirty...');
		expect(drawing.nodes[0]!.second).toBe('Entry point');
	});

	it('draws only isDefault true dashed; a "No" branch that is not default is solid', () => {
		const drawing = drawTree(tree, null);
		expect(drawing.edges.map((e) => e.dashed)).toEqual([false, false, true]);
	});

	it('lays the tree out with the engine top-down inside the 40-pixel margins, labels above the first segment', () => {
		const engine = testEngine();
		const layout = engine.layeredLayout(layoutRequest(tree));
		engine.dispose();
		const drawing = drawTree(tree, layout);
		expect(drawing.width).toBe(layout.width + 80);
		const [start, decision] = drawing.nodes;
		expect(start!.y).toBeGreaterThanOrEqual(40);
		expect(decision!.y).toBeGreaterThan(start!.y + start!.height);
		expect(decision!.height).toBe(70);
		const labelled = drawing.edges[1]!;
		const [a, b] = labelled.points;
		expect(labelled.labelAt).toEqual({ x: (a!.x + b!.x) / 2, y: (a!.y + b!.y) / 2 - 8 });
		expect(drawing.edges[0]!.labelAt).toBeNull();
	});

	it('gives a drawing of 680 × 480 when there is no layout', () => {
		expect(drawTree(tree, null)).toMatchObject({ width: 680, height: 480 });
	});
});

describe('the view', () => {
	it('zooms in by 1.1 and out by 0.9 about the pointer, between 0.2 and 3', () => {
		const pointer = { x: 100, y: 50 };
		let view = wheelZoom(START_VIEW, 1, pointer);
		expect(view.zoom).toBeCloseTo(1.1);
		// The drawing point under the pointer stays under it.
		expect(view.x + pointer.x / view.zoom).toBeCloseTo(100);
		expect(view.y + pointer.y / view.zoom).toBeCloseTo(50);
		for (let i = 0; i < 40; i++) view = wheelZoom(view, 1, pointer);
		expect(view.zoom).toBe(3);
		for (let i = 0; i < 60; i++) view = wheelZoom(view, -1, pointer);
		expect(view.zoom).toBe(0.2);
	});

	it('pans with the pointer', () => {
		expect(pan({ x: 0, y: 0, zoom: 2 }, 20, -10)).toEqual({ x: -10, y: 5, zoom: 2 });
	});
});

describe('exporting a tree', () => {
	it('names the file from the tree and the UTC date', () => {
		expect(treeFileName('Check: Eligibility 2', new Date('2025-03-05T23:30:00Z'))).toBe(
			'decision-tree-check-eligibility-2-2025-03-05.json'
		);
	});

	it('writes the version, type, metadata and tree, indented by two spaces', () => {
		const text = treeFile(tree, new Date('2025-03-05T12:00:00Z'));
		expect(text.split('\n')[1]).toBe('  "version": "1.0.0",');
		expect(JSON.parse(text)).toEqual({
			version: '1.0.0',
			type: 'decision-tree',
			metadata: {
				name: 'Check: Eligibility 2',
				description: null,
				projectId: 'p1',
				generatedFrom: tree.generatedFrom,
				exportedAt: '2025-03-05T12:00:00.000Z',
				nodeCount: 4,
				edgeCount: 3
			},
			tree: { rootNodeId: 'dt-node-1', nodes: tree.nodes, edges: tree.edges }
		});
	});

	it('shows counts and the source label in the meta line', () => {
		expect(treeMeta(tree)).toBe('4 nodes, 3 edges · from "T"');
		expect(treeMeta({ ...tree, generatedFrom: { ...tree.generatedFrom, nodeLabel: '' } })).toBe(
			'4 nodes, 3 edges'
		);
	});
});
