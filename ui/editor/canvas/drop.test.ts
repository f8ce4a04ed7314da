import { describe, expect, it } from 'vitest';
import { columnDragData, readDropPayload, toDiagramPosition } from './drop';

const transfer = (data: Record<string, string | undefined>) => ({
	getData: (format: string) => data[format] ?? ''
});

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
