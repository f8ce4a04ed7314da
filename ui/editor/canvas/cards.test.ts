import { describe, expect, it } from 'vitest';
import { testEngine } from '$engine/testing';
import {
	countWithNoun,
	firstOf,
	imageDrawnSize,
	memberIcon,
	ringShadow,
	tableSourceBadge,
	validationClass
} from './cards';
import { drawInLength, edgeStroke, SELECTED_GLOW } from './edge-style';
import { DEFAULT_EDGE_COLOUR, paletteOf } from './styles';

const palette = paletteOf(testEngine().catalog);

describe('card texts', () => {
	it.each([
		[0, 'region', '0 regions'],
		[1, 'region', '1 region'],
		[3, 'region', '3 regions'],
		[0, 'elem', '0 elems'],
		[1, 'elem', '1 elem']
	])('%i %s → %s', (count, noun, text) => {
		expect(countWithNoun(count, noun)).toBe(text);
	});

	it.each([
		{ items: 8, limit: 6, shown: 6, more: 2 },
		{ items: 10, limit: 8, shown: 8, more: 2 },
		{ items: 6, limit: 6, shown: 6, more: 0 },
		{ items: 0, limit: 8, shown: 0, more: 0 }
	])('$items items, $limit shown: +$more more', ({ items, limit, shown, more }) => {
		const result = firstOf(
			Array.from({ length: items }, (_, i) => i),
			limit
		);
		expect([result.shown.length, result.more]).toEqual([shown, more]);
	});

	it.each([
		{ width: 1600, height: 900, drawn: { width: 400, height: 225 } },
		{ width: 300, height: 200, drawn: { width: 300, height: 200 } },
		{ width: 400, height: 100, drawn: { width: 400, height: 100 } }
	])(
		'an image $width × $height is drawn $drawn.width × $drawn.height',
		({ width, height, drawn }) => {
			expect(imageDrawnSize(width, height)).toEqual(drawn);
		}
	);

	it.each([
		['database', 'DB'],
		['api', 'API'],
		['file', 'FILE'],
		['manual', 'MAN'],
		['ftp', 'DB'],
		[undefined, 'DB']
	])('table source %s shows %s', (sourceType, text) => {
		expect(tableSourceBadge(sourceType).text).toBe(text);
	});

	it.each([
		['formula', 'f'],
		['validation', '✓'],
		['workflow', '→'],
		[undefined, '·']
	])('a %s member shows %s', (logicType, icon) => {
		expect(memberIcon(logicType)).toBe(icon);
	});
});

describe('rings', () => {
	it.each([
		{ severity: 'error', selected: false, cls: 'validation-error', ring: '0 0 0 2px #ef4444' },
		{ severity: 'warning', selected: true, cls: 'validation-warning', ring: '0 0 0 2px #f59e0b' },
		{ severity: 'info', selected: false, cls: '', ring: 'none' },
		{ severity: 'hint', selected: true, cls: '', ring: '0 0 0 2px #22c55e' },
		{ severity: null, selected: true, cls: '', ring: '0 0 0 2px #22c55e' },
		{ severity: null, selected: false, cls: '', ring: 'none' }
	])('severity $severity, selected $selected', ({ severity, selected, cls, ring }) => {
		expect(validationClass(severity)).toBe(cls);
		expect(ringShadow(severity, selected, '#22c55e')).toBe(ring);
	});
});

describe('the typed edge', () => {
	it.each([
		{
			name: 'plain',
			data: { edgeType: 'flows-to' },
			selected: false,
			stroke: { colour: '#6b7280', width: 2, dash: undefined, opacity: 1, filter: undefined }
		},
		{
			name: 'selected',
			data: { edgeType: 'flows-to' },
			selected: true,
			stroke: { colour: '#6b7280', width: 3, dash: undefined, opacity: 1, filter: SELECTED_GLOW }
		},
		{
			name: 'muted',
			data: { isMuted: true },
			selected: false,
			stroke: { colour: '#6b7280', width: 1.5, dash: '4 3', opacity: 0.35, filter: undefined }
		},
		{
			name: 'muted and selected',
			data: { isMuted: true },
			selected: true,
			stroke: { colour: '#6b7280', width: 1.5, dash: '4 3', opacity: 0.35, filter: SELECTED_GLOW }
		},
		{
			name: 'a kind without a colour',
			data: { edgeType: 'default' },
			selected: false,
			stroke: {
				colour: DEFAULT_EDGE_COLOUR,
				width: 2,
				dash: undefined,
				opacity: 1,
				filter: undefined
			}
		},
		{
			name: 'no data',
			data: undefined,
			selected: false,
			stroke: { colour: '#6b7280', width: 2, dash: undefined, opacity: 1, filter: undefined }
		}
	])('$name', ({ data, selected, stroke }) => {
		expect(edgeStroke(data, selected, palette)).toEqual(stroke);
	});

	it('draws a live edge in with a dash of 1.4 × the straight distance, rounded up', () => {
		expect(drawInLength(0, 0, 30, 40)).toBe(70);
		expect(drawInLength(0, 0, 10, 0)).toBe(14);
		expect(drawInLength(0, 0, 1, 1)).toBe(2);
	});

	it('takes handle ids from the catalog, targets first', () => {
		expect(palette.targetHandles).toEqual([
			'target-left',
			'target-top',
			'target-right',
			'target-bottom'
		]);
		expect(palette.sourceHandles).toEqual([
			'source-right',
			'source-top',
			'source-left',
			'source-bottom'
		]);
	});
});
