import { describe, expect, it } from 'vitest';
import type { DiagramNode } from '$interfaces/diagram';
import { regionChips } from './chips';

const node = (id: string, type: string, data: Record<string, unknown>): DiagramNode => ({
	id,
	type: type as DiagramNode['type'],
	position: { x: 0, y: 0 },
	data
});

describe('region chips', () => {
	const nodes = new Map(
		[
			node('cap', 'datapoint', { label: 'Email', type: 'string', source: 'captured' }),
			node('inf', 'datapoint', { label: 'Total', type: 'number', source: 'inferred' }),
			node('odd', 'datapoint', { label: 'Odd', type: 'weird' }),
			node('cmp', 'component', { label: 'Form' }),
			node('f', 'transform', { label: 'Sum', logicType: 'formula' }),
			node('w', 'transform', { label: 'Flow', logicType: 'workflow' }),
			node('x', 'transform', { label: 'X', logicType: 'other' }),
			node('tbl', 'table', { label: 'Orders' })
		].map((n) => [n.id, n])
	);
	const colours: Record<string, string> = { string: '#111111', number: '#222222' };

	it.each([
		['captured data point', 'cap', 'Email', '●', '#111111'],
		['inferred data point', 'inf', 'Total', '◌', '#222222'],
		['data point of an unknown type', 'odd', 'Odd', '●', '#6b7280'],
		['component', 'cmp', 'Form', '□', '#3b82f6'],
		['formula', 'f', 'Sum', 'ƒ', '#f59e0b'],
		['workflow', 'w', 'Flow', '→', '#6366f1'],
		['another logic type', 'x', 'X', '?', '#6b7280'],
		['table', 'tbl', 'Unknown', '?', '#6b7280']
	])('%s', (_name, id, label, icon, colour) => {
		const [chip] = regionChips([id], nodes, (type) => colours[type]);
		expect(chip).toEqual({ id, label, icon, colour, missing: false });
	});

	it('marks an id without a node as missing, keeping the order', () => {
		const chips = regionChips(['gone', 'cap'], nodes, () => undefined);
		expect(chips.map((c) => [c.label, c.missing])).toEqual([
			['Missing', true],
			['Email', false]
		]);
	});
});
