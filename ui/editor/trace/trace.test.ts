import { describe, expect, it } from 'vitest';
import type { DiagramNode, Screen } from '$interfaces/diagram';
import { traceOf } from './trace';

const n = (id: string, label?: string): DiagramNode => ({
	id,
	type: 'datapoint',
	position: { x: 0, y: 0 },
	data: label === undefined ? {} : { label }
});
const region = (elementIds: string[]) => ({
	id: 'r',
	position: { x: 0, y: 0 },
	size: { width: 1, height: 1 },
	elementIds
});

describe('element trace', () => {
	const nodes = [n('a', 'Email'), n('b'), n('c', 'Total')];
	const screens: Screen[] = [
		{ id: 's1', name: 'Checkout', regions: [region(['x']), region(['a'])] },
		{ id: 's2', name: 'Home', regions: [region(['c'])] },
		{ id: 's3', regions: [region(['a'])] }
	];
	const edges = [
		{ id: 'ba', source: 'b', target: 'a', data: { edgeType: 'flows-to' } },
		{ id: 'ac', source: 'a', target: 'c', data: { edgeType: 'flows-to' } },
		{ id: 'gone', source: 'ghost', target: 'a' },
		{ id: 'to-gone', source: 'a', target: 'ghost' }
	];

	it('lists the screens, and inputs and outputs from existing nodes only', () => {
		expect(traceOf(nodes[0]!, nodes, edges, screens)).toEqual({
			label: 'Email',
			kind: 'datapoint',
			screens: [
				{ id: 's1', name: 'Checkout' },
				{ id: 's3', name: '' }
			],
			inputs: [{ edgeId: 'ba', label: 'Untitled', edgeType: 'flows-to' }],
			outputs: [{ edgeId: 'ac', label: 'Total', edgeType: 'flows-to' }]
		});
	});

	it('a node on no screen and without edges has nothing to list', () => {
		expect(traceOf(nodes[1]!, nodes, [], screens)).toEqual({
			label: 'Untitled',
			kind: 'datapoint',
			screens: [],
			inputs: [],
			outputs: []
		});
	});
});
