import { describe, expect, it } from 'vitest';
import { columnDragData, columnDrop, readDropPayload, toDiagramPosition } from './drop';

const transfer = (data: Record<string, string | undefined>) => ({
	getData: (format: string) => data[format] ?? ''
});
const marker = { type: 'arrowclosed', color: '#6b7280', width: 20, height: 20 };

describe('drop payloads', () => {
	it.each([
		{ name: 'nothing dragged', data: {}, kind: null },
		{ name: 'text that is not JSON', data: { 'text/plain': 'hello' }, kind: null },
		{ name: 'JSON that is not an object', data: { 'text/plain': '[1,2]' }, kind: null },
		{ name: 'an object of no known shape', data: { 'text/plain': '{"type":"other"}' }, kind: null },
		{
			name: 'a column without a table',
			data: { 'application/json': '{"type":"table-column"}' },
			kind: null
		},
		{
			name: 'a palette button',
			data: { 'text/plain': '{"type":"datapoint","subType":"string","_isPelorantNode":true}' },
			kind: 'palette'
		},
		{
			name: 'a column row (application/json when text/plain is empty)',
			data: { 'application/json': columnDragData('t', { name: 'email', type: 'string' }) },
			kind: 'column'
		},
		{
			name: 'text/plain wins over application/json',
			data: {
				'text/plain': 'not json',
				'application/json': columnDragData('t', { name: 'email', type: 'string' })
			},
			kind: null
		}
	])('$name', ({ data, kind }) => {
		expect(readDropPayload(transfer(data))?.kind ?? null).toBe(kind);
	});

	it('reads nothing without a data transfer', () => {
		expect(readDropPayload(null)).toBeNull();
	});
});

describe('drop positions', () => {
	it.each([
		{
			pointer: [300, 200],
			canvas: [100, 50],
			viewport: { x: 0, y: 0, zoom: 1 },
			at: { x: 200, y: 150 }
		},
		{
			pointer: [300, 200],
			canvas: [100, 50],
			viewport: { x: 50, y: -50, zoom: 2 },
			at: { x: 75, y: 100 }
		},
		{
			pointer: [100, 50],
			canvas: [100, 50],
			viewport: { x: 20, y: 10, zoom: 0.5 },
			at: { x: -40, y: -20 }
		}
	])(
		'pointer $pointer on a canvas at $canvas with $viewport',
		({ pointer, canvas, viewport, at }) => {
			expect(
				toDiagramPosition(
					{ clientX: pointer[0] ?? 0, clientY: pointer[1] ?? 0 },
					{ left: canvas[0] ?? 0, top: canvas[1] ?? 0 },
					viewport
				)
			).toEqual(at);
		}
	);
});

describe('a dropped column', () => {
	let counter = 0;
	const newId = () => `id-${++counter}`;

	it('becomes a retrieved data point with an edge from its table', () => {
		counter = 0;
		const drop = columnDrop(
			{ type: 'table-column', tableNodeId: 't', columnName: '  email ', columnType: 'string' },
			{ x: 10, y: 20 },
			{ newId, tableExists: true, marker }
		);
		expect(drop.node).toEqual({
			id: 'id-1',
			type: 'datapoint',
			position: { x: 10, y: 20 },
			data: {
				label: 'email',
				type: 'string',
				source: 'retrieved',
				sourceDefinition: '',
				constraints: []
			}
		});
		expect(drop.edge).toEqual({
			id: 'id-2',
			source: 't',
			target: 'id-1',
			sourceHandle: 'source-right',
			targetHandle: 'target-left',
			type: 'typed',
			markerEnd: marker,
			data: { edgeType: 'flows-to' }
		});
		expect(drop.toast).toBe('Created string DataPoint from column');
	});

	it.each([
		{ columnName: '   ', columnType: 'number', label: 'Untitled number' },
		{ columnName: '', columnType: 'tbd', label: 'Untitled tbd' }
	])('a blank name becomes "$label"', ({ columnName, columnType, label }) => {
		const drop = columnDrop(
			{ type: 'table-column', tableNodeId: 't', columnName, columnType },
			{ x: 0, y: 0 },
			{ newId, tableExists: true, marker }
		);
		expect(drop.node.data.label).toBe(label);
	});

	it('gets no edge when its table is gone', () => {
		const drop = columnDrop(
			{ type: 'table-column', tableNodeId: 'gone', columnName: 'id', columnType: 'string' },
			{ x: 0, y: 0 },
			{ newId, tableExists: false, marker }
		);
		expect(drop.edge).toBeNull();
	});
});
