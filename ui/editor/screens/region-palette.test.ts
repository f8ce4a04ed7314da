import { describe, expect, it } from 'vitest';
import type { DiagramNode } from '$interfaces/diagram';
import {
	ElementSearch,
	barColour,
	namedElement,
	newElementData,
	placement,
	secondLine,
	type ElementForm
} from './region-palette';

const n = (id: string, type: string, data: Record<string, unknown>): DiagramNode => ({
	id,
	type,
	position: { x: 0, y: 0 },
	data: data as DiagramNode['data']
});

// A table and a screen carry labels the search would match; the palette never lists them.
const nodes = [
	n('table', 'table', { label: 'user_email' }),
	n('email', 'datapoint', {
		label: 'user_email',
		type: 'string',
		source: 'captured',
		sourceDefinition: ''
	}),
	n('total', 'transform', {
		label: 'Order total',
		type: 'formula',
		description: 'Sum of line prices'
	}),
	n('form', 'component', { label: 'Signup form' }),
	n('age', 'datapoint', {
		label: 'Customer age',
		type: 'number',
		source: 'captured',
		sourceDefinition: 'asked at signup'
	}),
	n('screen', 'screen', { label: 'Signup' })
];

describe('region element search', () => {
	it.each([
		['a misspelt label', 'usr_email', ['email']],
		['case is ignored', 'SIGNUP FORM', ['form']],
		['the label outweighs the source definition', 'signup', ['form', 'age']],
		['the data type is searched', 'number', ['age']],
		['the description is searched', 'prices', ['total']],
		['a blank query lists nothing', '   ', []],
		['unrelated text matches nothing', 'zzzz', []]
	])('%s', (_name, query, ids) => {
		const results = new ElementSearch().search(nodes, query);
		expect(results.map((result) => result.item.id)).toEqual(ids);
		const scores = results.map((result) => result.score ?? 1);
		expect(scores).toEqual([...scores].sort((a, b) => a - b));
	});

	it.each([
		['the same label', 'user_email', { label: 'user_email', percent: 100 }],
		['a label inside an existing one', 'email', { label: 'user_email', percent: 75 }],
		['another case, spaces around', '  signup ', { label: 'Signup form', percent: 90 }],
		['a typo is not close enough', 'user_emial', null],
		['a word far into a label is not close enough', 'total', null],
		['an unrelated label', 'Invoice number', null],
		['a blank label', '  ', null]
	])('near-duplicate warning for %s', (_name, label, warning) => {
		expect(new ElementSearch().nearDuplicate(nodes, label)).toEqual(warning);
	});

	it('follows a new node list', () => {
		const search = new ElementSearch();
		expect(search.nearDuplicate(nodes, 'Invoice number')).toBeNull();
		const more = [...nodes, n('inv', 'datapoint', { label: 'Invoice number', type: 'string' })];
		expect(search.nearDuplicate(more, 'Invoice number')).toEqual({
			label: 'Invoice number',
			percent: 100
		});
	});

	it('"Use This" places the first listed node of the shown label', () => {
		const twice = [...nodes, n('again', 'datapoint', { label: 'user_email' })];
		expect(namedElement(twice, 'user_email')?.id).toBe('email');
		expect(namedElement(twice, 'Signup')).toBeNull();
	});
});

describe('region element palette entries', () => {
	const colours = (type: string) => ({ string: '#3b82f6', number: '#10b981' })[type];

	it.each([
		[
			'data point',
			n('a', 'datapoint', { type: 'number', source: 'inferred' }),
			'#10b981',
			'number · inferred'
		],
		[
			'data point of a type without colour',
			n('b', 'datapoint', { type: 'tbd', source: 'captured' }),
			'#6b7280',
			'tbd · captured'
		],
		[
			'component with a wireframe',
			n('c', 'component', { wireframeRef: 'Header' }),
			'#3b82f6',
			'Header'
		],
		['component without one', n('d', 'component', {}), '#3b82f6', 'component'],
		['validation transform', n('e', 'transform', { type: 'validation' }), '#22c55e', 'validation'],
		['workflow transform', n('f', 'transform', { type: 'workflow' }), '#6366f1', 'workflow'],
		['transform of no known type', n('g', 'transform', {}), '#6b7280', '']
	])('%s', (_name, node, colour, line) => {
		expect(barColour(node, colours)).toBe(colour);
		expect(secondLine(node)).toBe(line);
	});

	it('counts the regions holding an element and marks the selected one', () => {
		const region = (id: string, elementIds: string[]) => ({
			id,
			position: { x: 0, y: 0 },
			size: { width: 1, height: 1 },
			elementIds
		});
		const regions = [region('r1', ['a', 'b']), region('r2', ['a']), region('r3', [])];
		expect(placement('a', regions, 'r2')).toEqual({ inSelected: true, regionCount: 2 });
		expect(placement('b', regions, 'r2')).toEqual({ inSelected: false, regionCount: 1 });
		expect(placement('c', regions, null)).toEqual({ inSelected: false, regionCount: 0 });
	});
});

describe('a created element', () => {
	const form: ElementForm = {
		kind: 'datapoint',
		label: '  user_phone ',
		dataType: 'number',
		source: 'retrieved',
		logicType: 'workflow'
	};

	it.each([
		[
			'datapoint',
			{
				label: 'user_phone',
				type: 'number',
				source: 'retrieved',
				sourceDefinition: '',
				constraints: []
			}
		],
		['component', { label: 'user_phone', displays: [], captures: [] }],
		[
			'transform',
			{
				label: 'user_phone',
				type: 'workflow',
				description: '',
				inputs: [],
				outputs: [],
				logic: { type: 'formula', content: '' }
			}
		]
	] as const)('%s data', (kind, data) => {
		expect(newElementData({ ...form, kind })).toEqual(data);
	});

	it('is not made from a blank label', () => {
		expect(newElementData({ ...form, label: '   ' })).toBeNull();
	});
});
