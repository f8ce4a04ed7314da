import { describe, expect, it } from 'vitest';
import type { DiagramNode } from '$interfaces/diagram';
import { copyLabel, duplicatePatch, labelBase } from './edits';

const node = (id: string, type: string, label?: string): DiagramNode => ({
	id,
	type,
	position: { x: 10, y: 20 },
	data: label === undefined ? {} : { label }
});

describe('copy labels', () => {
	it.each([
		['Order', [], 'Order (2)'],
		['Order', ['Order', 'Order (2)'], 'Order (3)'],
		['Order', ['Order', 'Order (3)'], 'Order (2)'],
		['Order (2)', ['Order', 'Order (2)'], 'Order (3)'],
		['Total (7)', ['Total (7)'], 'Total (2)'],
		['Total  (12)', [], 'Total (2)'],
		['Total(7)', [], 'Total (2)'],
		['(3)', [], ' (2)'],
		['Sum (x)', [], 'Sum (x) (2)'],
		['Sum (2) extra', [], 'Sum (2) extra (2)'],
		['', [], ' (2)']
	])('%s with %j taken → %s', (label, taken, expected) => {
		expect(copyLabel(label, taken)).toBe(expected);
	});

	it('takes off only the last copy number', () => {
		expect(labelBase('A (2) (3)')).toBe('A (2)');
	});
});

describe('duplicating a node', () => {
	it('copies kind and data deeply, 40 px right and down, counting labels of its kind only', () => {
		const original: DiagramNode = {
			...node('t', 'transform', 'Email'),
			data: { label: 'Email', inputs: ['a'], logic: { type: 'formula', content: 'x' } },
			class: 'pinned',
			hidden: false
		};
		const nodes = [original, node('p', 'datapoint', 'Email (2)')];
		const made = duplicatePatch(nodes, 't', 'copy');
		expect(made?.id).toBe('copy');
		const copy = made!.patch.upsertNodes![0]!;
		expect(copy).toEqual({
			id: 'copy',
			type: 'transform',
			position: { x: 50, y: 60 },
			data: { label: 'Email (2)', inputs: ['a'], logic: { type: 'formula', content: 'x' } }
		});
		(copy.data.logic as { content: string }).content = 'changed';
		expect(original.data.logic).toEqual({ type: 'formula', content: 'x' });
	});

	it('copies no screen, image or unknown node', () => {
		const nodes = [node('s', 'screen', 'Home'), node('i', 'image', 'Wire')];
		expect(duplicatePatch(nodes, 's', 'x')).toBeNull();
		expect(duplicatePatch(nodes, 'i', 'x')).toBeNull();
		expect(duplicatePatch(nodes, 'nope', 'x')).toBeNull();
	});

	it('gives a node without a label the label " (2)"', () => {
		const made = duplicatePatch([node('a', 'component')], 'a', 'b');
		expect(made?.patch.upsertNodes?.[0]?.data.label).toBe(' (2)');
	});
});
