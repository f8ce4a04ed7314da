import { describe, expect, it } from 'vitest';
import type { DiagramNode } from '$interfaces/diagram';
import { diagramBounds } from './fit';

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
