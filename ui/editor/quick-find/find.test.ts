import { describe, expect, it } from 'vitest';
import type { DiagramNode } from '$interfaces/diagram';
import { NodeFinder } from './find';

const n = (id: string, label: unknown, type = 'datapoint'): DiagramNode => ({
	id,
	type,
	position: { x: 0, y: 0 },
	data: { label } as DiagramNode['data']
});

describe('quick-find', () => {
	const nodes = [
		n('a', 'Customer email'),
		n('b', 'Order total', 'transform'),
		n('c', 'Orders', 'table'),
		n('d', ''),
		n('e', 42)
	];

	it.each([
		['exact word anywhere in the label', 'email', ['a']],
		['case is ignored', 'ORDERS', ['c', 'b']],
		['a typo still finds it', 'custmer', ['a']],
		['blank finds nothing', '   ', []],
		['unrelated text finds nothing', 'zzzz', []]
	])('%s', (_name, query, ids) => {
		expect(new NodeFinder().find(nodes, query).map((found) => found.id)).toEqual(ids);
	});

	it('finds among thousands of nodes and follows a new node list', () => {
		const many = Array.from({ length: 2000 }, (_, i) => n(`n${i}`, `Field ${i}`));
		const finder = new NodeFinder();
		expect(finder.find(many, 'Field 1999')[0]?.id).toBe('n1999');
		const more = [...many, n('x', 'Invoice number')];
		expect(finder.find(more, 'invoice')).toEqual([
			{ id: 'x', label: 'Invoice number', kind: 'datapoint' }
		]);
	});
});
