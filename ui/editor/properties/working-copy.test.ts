import { describe, expect, it } from 'vitest';
import type { DiagramNode } from '$interfaces/diagram';
import {
	candidateName,
	linkCandidates,
	parseConstraints,
	partialRecord,
	withLink,
	withLogicType,
	workingCopy
} from './working-copy';

const node = (type: string, data: Record<string, unknown>, id = 'node-1'): DiagramNode => ({
	id,
	type,
	position: { x: 0, y: 0 },
	data
});

describe('constraints text', () => {
	it.each([
		['', []],
		['   ', []],
		['required', ['required']],
		['required, max:100, unique', ['required', 'max:100', 'unique']],
		['  required ,, max:100 ,  , unique,', ['required', 'max:100', 'unique']],
		[',,,', []],
		['b, a, b', ['b', 'a', 'b']]
	])('%j gives %j', (text, list) => {
		expect(parseConstraints(text)).toEqual(list);
	});
});

describe('working copy', () => {
	it('starts from the defaults when the data has nothing', () => {
		expect(workingCopy(node('datapoint', {}))).toEqual({
			label: '',
			dataType: 'string',
			source: 'captured',
			sourceDefinition: '',
			constraintsText: '',
			wireframeRef: '',
			description: '',
			logicType: 'formula',
			logicContent: '',
			sourceType: 'database',
			endpoint: '',
			columns: [],
			members: [],
			actorType: 'user'
		});
	});

	it('reads the data type and the logic type from the same field, each with its default', () => {
		const copy = workingCopy(node('transform', { type: 'validation' }));
		expect(copy.dataType).toBe('validation');
		expect(copy.logicType).toBe('validation');
		expect(workingCopy(node('datapoint', { type: 'number' })).logicType).toBe('number');
	});

	it('joins the constraints with a comma and a blank', () => {
		const copy = workingCopy(node('datapoint', { constraints: ['required', 'max:100'] }));
		expect(copy.constraintsText).toBe('required, max:100');
	});

	it.each([
		['no logic', {}],
		['logic as text', { logic: 'price * quantity' }],
		['logic as a list', { logic: ['a'] }],
		['logic without content', { logic: { type: 'steps' } }]
	])('%s opens with an empty logic field and saves an empty formula', (_, data) => {
		const copy = workingCopy(node('transform', data));
		expect(copy.logicContent).toBe('');
		expect(partialRecord('transform', copy)?.logic).toEqual({ type: 'formula', content: '' });
	});

	it('copies rows, so editing the form leaves the node unchanged', () => {
		const columns = [{ name: 'email', type: 'string' }];
		const members = [{ name: 'check', transformId: 't-2' }];
		const original = node('table', { columns, members });
		const copy = workingCopy(original);
		copy.columns[0]!.type = 'number';
		copy.members[0]!.name = 'renamed';
		expect(columns[0]!.type).toBe('string');
		expect(members[0]!.name).toBe('check');
	});

	it('takes no rows from fields that are not lists', () => {
		const copy = workingCopy(node('table', { columns: { name: 'x' }, members: 'a, b' }));
		expect(copy.columns).toEqual([]);
		expect(copy.members).toEqual([]);
	});
});

describe('partial record per kind', () => {
	const full = {
		label: 'Order total',
		type: 'number',
		source: 'inferred',
		sourceDefinition: 'sum of lines',
		constraints: ['x'],
		wireframeRef: 'header-section',
		description: 'adds things',
		logic: { type: 'steps', content: 'a + b' },
		sourceType: 'api',
		endpoint: '/api/orders',
		columns: [
			{ name: 'id', type: 'string' },
			{ name: '', type: 'number' }
		],
		members: [{ name: '' }, { name: 'step', logicType: 'validation', transformId: 't-9' }],
		actorType: 'ai',
		extra: 'kept by the editor, never handed over'
	};

	it.each([
		{
			kind: 'datapoint',
			data: { ...full, constraints: ['required', ' max:100 '] },
			edit: { constraintsText: ' required ,, max:100 ,' },
			record: {
				label: 'Order total',
				type: 'number',
				source: 'inferred',
				sourceDefinition: 'sum of lines',
				constraints: ['required', 'max:100']
			}
		},
		{
			kind: 'component',
			data: full,
			edit: {},
			record: { label: 'Order total', wireframeRef: 'header-section' }
		},
		{
			kind: 'transform',
			data: { ...full, type: 'formula' },
			edit: {},
			record: {
				label: 'Order total',
				type: 'formula',
				description: 'adds things',
				logic: { type: 'formula', content: 'a + b' }
			}
		},
		{
			kind: 'transform (workflow: members too, empty names included)',
			data: { ...full, type: 'workflow' },
			edit: {},
			record: {
				label: 'Order total',
				type: 'workflow',
				description: 'adds things',
				logic: { type: 'formula', content: 'a + b' },
				members: full.members
			}
		},
		{
			kind: 'transform (switched away from workflow: no members)',
			data: { ...full, type: 'workflow' },
			edit: { logicType: 'validation' },
			record: {
				label: 'Order total',
				type: 'validation',
				description: 'adds things',
				logic: { type: 'formula', content: 'a + b' }
			}
		},
		{
			kind: 'table',
			data: full,
			edit: {},
			record: {
				label: 'Order total',
				sourceType: 'api',
				endpoint: '/api/orders',
				columns: full.columns
			}
		},
		{
			kind: 'actor',
			data: full,
			edit: {},
			record: { label: 'Order total', actorType: 'ai', description: 'adds things' }
		},
		{ kind: 'screen', data: full, edit: {}, record: { label: 'Order total' } },
		{ kind: 'image', data: full, edit: {}, record: null },
		{ kind: 'widget', data: full, edit: {}, record: null }
	])('$kind', ({ kind, data, edit, record }) => {
		const type = kind.split(' ')[0]!;
		const copy = { ...workingCopy(node(type, data)), ...edit };
		expect(partialRecord(type, copy)).toEqual(record);
	});

	it('hands over the label even when it was emptied', () => {
		const copy = { ...workingCopy(node('datapoint', { label: 'x' })), label: '' };
		expect(partialRecord('datapoint', copy)).toMatchObject({ label: '' });
	});
});

describe('workflow members', () => {
	const workflow = node('transform', { type: 'workflow', label: 'Checkout' }, 'wf-1');
	const all = [
		workflow,
		node('transform', { type: 'formula', label: 'Total' }, 't-1'),
		node('transform', { type: 'workflow', label: 'Other flow' }, 'wf-2'),
		node('transform', { label: '' }, 'abcdef0123456789'),
		node('transform', { type: 'validation' }, '12345678-aaaa-4bbb-8ccc-dddddddddddd'),
		node('datapoint', { type: 'string', label: 'Email' }, 'd-1')
	];

	it('offers every other transform that is no workflow, in diagram order', () => {
		const candidates = linkCandidates(workflow, all);
		expect(candidates.map((candidate) => candidate.id)).toEqual([
			't-1',
			'abcdef0123456789',
			'12345678-aaaa-4bbb-8ccc-dddddddddddd'
		]);
		expect(candidates.map(candidateName)).toEqual(['Total', 'abcdef01', '12345678']);
	});

	it('sets and clears a row’s logic type and link', () => {
		const row = { name: 'step' };
		const typed = withLogicType(row, 'validation');
		expect(typed).toEqual({ name: 'step', logicType: 'validation' });
		expect(withLogicType(typed, '')).toEqual({ name: 'step' });
		const linked = withLink(typed, 't-1');
		expect(linked).toEqual({ name: 'step', logicType: 'validation', transformId: 't-1' });
		expect(withLink(linked, '')).toEqual({ name: 'step', logicType: 'validation' });
		expect(row).toEqual({ name: 'step' });
	});
});
