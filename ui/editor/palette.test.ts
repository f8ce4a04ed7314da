import { describe, expect, it } from 'vitest';
import type { DiagramNode } from '$interfaces/diagram';
import type { PalettePayload } from './host';
import {
	imageNode,
	nextPalettePosition,
	nodeFromPayload,
	paletteData,
	paletteNode,
	palettePayload,
	shortcutEntries,
	type PaletteEntry
} from './palette';

const node = (id: string, type = 'datapoint'): DiagramNode => ({
	id,
	type,
	position: { x: 0, y: 0 },
	data: {}
});
const nodes = (count: number, type = 'datapoint') =>
	Array.from({ length: count }, (_, i) => node(`n${i}`, type));
const centre = () => 0.5;

describe('next palette position', () => {
	it.each([
		{ name: 'empty diagram', present: [], at: { x: 300, y: 200 } },
		{ name: 'second column', present: nodes(1), at: { x: 580, y: 200 } },
		{ name: 'last column of the first row', present: nodes(7), at: { x: 2260, y: 200 } },
		{ name: 'the eighth node starts a new row', present: nodes(8), at: { x: 300, y: 360 } },
		{ name: 'third row', present: nodes(17), at: { x: 580, y: 520 } },
		{
			name: 'images do not advance it',
			present: [...nodes(3, 'image'), ...nodes(2)],
			at: { x: 860, y: 200 }
		},
		{ name: 'only images', present: nodes(9, 'image'), at: { x: 300, y: 200 } }
	])('$name', ({ present, at }) => {
		expect(nextPalettePosition(present, centre)).toEqual(at);
	});

	it('shakes each coordinate independently within [-7.5, 7.5)', () => {
		const draws = [0, 0.999999];
		const position = nextPalettePosition([], () => draws.shift()!);
		expect(position.x).toBe(292.5);
		expect(position.y).toBeCloseTo(207.5, 4);
		expect(position.y).toBeLessThan(207.5);
	});
});

const clicks: { entry: PaletteEntry; type: string; data: Record<string, unknown> }[] = [
	...(['string', 'number', 'boolean', 'object', 'array', 'tbd'] as const).flatMap((dataType) =>
		(['captured', 'retrieved', 'inferred'] as const).map((source) => ({
			entry: { kind: 'datapoint', source, dataType } as const,
			type: 'datapoint',
			data: {
				label: `New ${dataType}`,
				type: dataType,
				source,
				sourceDefinition: '',
				constraints: []
			}
		}))
	),
	{
		entry: { kind: 'actor', actorType: 'user' },
		type: 'actor',
		data: { label: 'New User', actorType: 'user' }
	},
	{
		entry: { kind: 'actor', actorType: 'ai' },
		type: 'actor',
		data: { label: 'New Ai', actorType: 'ai' }
	},
	{
		entry: { kind: 'actor', actorType: 'third-party' },
		type: 'actor',
		data: { label: 'New Third-party', actorType: 'third-party' }
	},
	{
		entry: { kind: 'actor', actorType: 'tbd' },
		type: 'actor',
		data: { label: 'New Tbd', actorType: 'tbd' }
	},
	{
		entry: { kind: 'component' },
		type: 'component',
		data: { label: 'New Component', displays: [], captures: [] }
	},
	...(['database', 'api', 'file', 'manual'] as const).map((sourceType) => ({
		entry: { kind: 'table', sourceType } as const,
		type: 'table',
		data: { label: `New ${sourceType} table`, columns: [], sourceType, endpoint: '' }
	})),
	...(['formula', 'validation', 'workflow'] as const).map((logicType) => ({
		entry: { kind: 'transform', logicType } as const,
		type: 'transform',
		data: {
			label: `New ${logicType}`,
			type: logicType,
			description: '',
			inputs: [],
			outputs: [],
			logic: { type: 'formula', content: '' }
		}
	}))
];

describe('palette click', () => {
	it.each(clicks)('$entry.kind $data.label', ({ entry, type, data }) => {
		expect(paletteData(entry)).toEqual(data);
		const created = paletteNode(entry, nodes(8), { newId: () => 'fresh', random: centre });
		expect(created).toEqual({ id: 'fresh', type, position: { x: 300, y: 360 }, data });
	});

	it('gives every node a fresh random UUID and fresh lists', () => {
		const entry: PaletteEntry = { kind: 'datapoint', source: 'captured', dataType: 'string' };
		const a = paletteNode(entry, []);
		const b = paletteNode(entry, []);
		expect(a.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
		expect(a.id).not.toBe(b.id);
		expect(a.data.constraints).not.toBe(b.data.constraints);
	});

	it('creates a captured string, a component and a formula for the shortcuts D, C and T', () => {
		expect(paletteData(shortcutEntries.d)).toMatchObject({ label: 'New string', type: 'string' });
		expect(paletteData(shortcutEntries.c)).toMatchObject({ label: 'New Component' });
		expect(paletteData(shortcutEntries.t)).toMatchObject({ label: 'New formula' });
	});
});

const drops: { entry: PaletteEntry; payload: object; type: string; data: object }[] = [
	{
		entry: { kind: 'datapoint', source: 'retrieved', dataType: 'number' },
		payload: { type: 'datapoint', subType: 'retrieved' },
		type: 'datapoint',
		data: {
			label: 'New Datapoint',
			type: 'string',
			source: 'retrieved',
			sourceDefinition: '',
			constraints: []
		}
	},
	{
		entry: { kind: 'datapoint', source: 'inferred', dataType: 'tbd' },
		payload: { type: 'datapoint', subType: 'inferred' },
		type: 'datapoint',
		data: {
			label: 'New Datapoint',
			type: 'string',
			source: 'inferred',
			sourceDefinition: '',
			constraints: []
		}
	},
	{
		entry: { kind: 'actor', actorType: 'third-party' },
		payload: { type: 'actor', subType: 'third-party' },
		type: 'actor',
		data: { label: 'New Third-party', actorType: 'third-party' }
	},
	{
		entry: { kind: 'actor', actorType: 'ai' },
		payload: { type: 'actor', subType: 'ai' },
		type: 'actor',
		data: { label: 'New Ai', actorType: 'ai' }
	},
	{
		entry: { kind: 'component' },
		payload: { type: 'component' },
		type: 'component',
		data: { label: 'New Component' }
	},
	{
		entry: { kind: 'table', sourceType: 'api' },
		payload: { type: 'table', subType: 'api' },
		type: 'table',
		data: { label: 'New Table', sourceType: 'api', columns: [] }
	},
	{
		entry: { kind: 'transform', logicType: 'validation' },
		payload: { type: 'transform', subType: 'validation' },
		type: 'transform',
		data: {
			label: 'New Transform',
			type: 'validation',
			description: '',
			inputs: [],
			outputs: [],
			logic: { type: 'formula', content: '' }
		}
	}
];

describe('palette drag and drop', () => {
	it.each(drops)('$payload.type $payload.subType', ({ entry, payload, type, data }) => {
		const carried = palettePayload(entry);
		expect(carried).toEqual({ ...payload, _isPelorantNode: true });
		// What the canvas reads back from the drag data, as text.
		const read = JSON.parse(JSON.stringify(carried)) as PalettePayload;
		expect(nodeFromPayload(read, { x: 12.5, y: -40 }, { newId: () => 'dropped' })).toEqual({
			id: 'dropped',
			type,
			position: { x: 12.5, y: -40 },
			data
		});
	});

	it.each([
		{ payload: { type: 'datapoint', _isPelorantNode: true }, data: { source: 'captured' } },
		{ payload: { type: 'table', _isPelorantNode: true }, data: { sourceType: 'database' } },
		{ payload: { type: 'transform', _isPelorantNode: true }, data: { type: 'formula' } },
		{ payload: { type: 'actor', _isPelorantNode: true }, data: { label: 'New Actor' } }
	])('a $payload.type payload without a subtype takes the default', ({ payload, data }) => {
		expect(nodeFromPayload(payload as PalettePayload, { x: 0, y: 0 })?.data).toMatchObject(data);
	});

	it.each(['screen', 'image', 'table-column', 'widget', ''])(
		'ignores a payload of kind %j, which the palette never makes',
		(type) => {
			expect(nodeFromPayload({ type, _isPelorantNode: true }, { x: 0, y: 0 })).toBeNull();
		}
	);

	it('treats a subtype that is not text as absent', () => {
		const payload = {
			type: 'table',
			subType: 3,
			_isPelorantNode: true
		} as unknown as PalettePayload;
		expect(nodeFromPayload(payload, { x: 0, y: 0 })?.data).toEqual({
			label: 'New Table',
			sourceType: 'database',
			columns: []
		});
	});
});

describe('image node', () => {
	const image = { url: 'data:image/png;base64,AA', width: 640, height: 480, name: 'login' };
	it.each([
		{ present: [], at: 50 },
		{ present: nodes(2, 'image'), at: 110 },
		{ present: [...nodes(5), ...nodes(1, 'image')], at: 80 }
	])('is placed after $present.length nodes at $at', ({ present, at }) => {
		expect(imageNode(image, present, { newId: () => 'img' })).toEqual({
			id: 'img',
			type: 'image',
			position: { x: at, y: at },
			data: { url: image.url, width: 640, height: 480, opacity: 0.8, label: 'login' }
		});
	});
});
