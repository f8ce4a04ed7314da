import { describe, expect, it } from 'vitest';
import type { DiagramEdge, DiagramNode, Subview } from '$interfaces/diagram';
import { nodeCount, placesOf, subviewDrawn } from './subview';

const n = (id: string, extra: Partial<DiagramNode> = {}): DiagramNode => ({
	id,
	type: 'datapoint',
	position: { x: 1000, y: 1000 },
	data: { label: id },
	...extra
});
const e = (source: string, target: string): DiagramEdge => ({
	id: `${source}${target}`,
	source,
	target
});

describe('subview view', () => {
	const nodes = [n('a'), n('b', { hidden: true, class: 'dimmed' }), n('c'), n('d')];
	const edges = [e('a', 'b'), e('b', 'c'), e('c', 'd'), e('d', 'a'), e('a', 'c')];

	it('draws its nodes at its places in main order, and only the edges among them', () => {
		const subview: Subview = {
			id: 'v',
			nodePositions: [
				{ nodeId: 'c', x: 30, y: 3 },
				{ nodeId: 'a', x: 10, y: 1 },
				{ nodeId: 'b', x: 20, y: 2 },
				{ nodeId: 'gone', x: 0, y: 0 }
			]
		};
		const drawn = subviewDrawn(subview, nodes, edges);
		expect(drawn.nodes).toEqual([
			{ id: 'a', type: 'datapoint', position: { x: 10, y: 1 }, data: { label: 'a' } },
			{ id: 'b', type: 'datapoint', position: { x: 20, y: 2 }, data: { label: 'b' } },
			{ id: 'c', type: 'datapoint', position: { x: 30, y: 3 }, data: { label: 'c' } }
		]);
		expect(drawn.edges.map((edge) => edge.id)).toEqual(['ab', 'bc', 'ac']);
		expect(nodeCount(subview)).toBe('4 nodes');
		expect(placesOf(drawn.nodes)).toEqual([
			{ nodeId: 'a', x: 10, y: 1 },
			{ nodeId: 'b', x: 20, y: 2 },
			{ nodeId: 'c', x: 30, y: 3 }
		]);
	});

	it.each([
		[0, '0 nodes'],
		[1, '1 node'],
		[2, '2 nodes']
	])('%i entries read "%s"', (count, text) => {
		const subview: Subview = {
			id: 'v',
			nodePositions: Array.from({ length: count }, (_, i) => ({ nodeId: `n${i}`, x: 0, y: 0 }))
		};
		expect(nodeCount(subview)).toBe(text);
		expect(subviewDrawn(subview, nodes, edges).nodes).toEqual([]);
	});
});
