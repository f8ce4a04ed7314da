import { describe, expect, it } from 'vitest';
import { testEngine } from '$engine/testing';
import { noDisplayFacts, type DisplayFacts } from '$interfaces/analysis';
import type { DiagramNode, Region } from '$interfaces/diagram';
import {
	exportConfirmation,
	newSubview,
	opacityTitle,
	pinnedLabel,
	screenPreviewUrl,
	screenSummary,
	selectionSubview
} from './sidebar-data';

const at = (id: string, x: number, y: number, type = 'datapoint'): DiagramNode => ({
	id,
	type,
	position: { x, y },
	data: {}
});
const region = (elementIds: string[]): Region => ({
	id: `r${elementIds.length}`,
	position: { x: 0, y: 0 },
	size: { width: 10, height: 10 },
	elementIds
});

describe('counted labels', () => {
	it.each([
		[{ regions: 0, elements: 0 }, '0 regions · 0 elements'],
		[{ regions: 1, elements: 1 }, '1 region · 1 element'],
		[{ regions: 3, elements: 3 }, '3 regions · 3 elements'],
		[{ regions: 1, elements: 2 }, '1 region · 2 elements']
	])('screen counts %j read %s', (counts, line) => {
		const display = { ...noDisplayFacts, screenCounts: { s: counts } };
		expect(screenSummary(display, 's')).toBe(line);
	});

	it('reads a screen the engine has not counted as empty', () => {
		expect(screenSummary(noDisplayFacts, 's')).toBe('0 regions · 0 elements');
		expect(screenSummary(noDisplayFacts, 'constructor')).toBe('0 regions · 0 elements');
	});

	it('reads the counts of a screen from the engine', () => {
		const screens = [
			{ id: 'home', name: 'Home', regions: [region(['a', 'b']), region([]), region(['c'])] }
		];
		const display = testEngine().call<DisplayFacts>('displayFacts', {
			document: { nodes: [], edges: [], screens }
		});
		expect(screenSummary(display, 'home')).toBe('3 regions · 3 elements');
	});

	it.each([
		[1, '1 node pinned'],
		[2, '2 nodes pinned'],
		[11, '11 nodes pinned']
	])('%i pinned reads %s', (count, label) => {
		expect(pinnedLabel(count)).toBe(label);
	});

	it.each([
		[0.8, 'Opacity: 80%'],
		[0.1, 'Opacity: 10%'],
		[1, 'Opacity: 100%'],
		[0.35, 'Opacity: 35%'],
		[0.55, 'Opacity: 55%']
	])('opacity %f reads %s', (opacity, title) => {
		expect(opacityTitle(opacity)).toBe(title);
	});

	it.each([
		[1, 'Export has 1 error that should be fixed.\n\nExport anyway?'],
		[3, 'Export has 3 errors that should be fixed.\n\nExport anyway?']
	])('export question with %i errors', (count, message) => {
		expect(exportConfirmation(count)).toEqual({
			title: 'Export with errors?',
			message,
			confirmLabel: 'Export anyway'
		});
	});
});

describe('subviews', () => {
	it('starts a new subview empty', () => {
		expect(newSubview('sv-1')).toEqual({
			id: 'sv-1',
			name: 'New Subview',
			description: '',
			nodePositions: []
		});
	});

	it('moves the selection so that its left and top edges stand at 50', () => {
		const nodes = [at('a', 200, 500), at('b', 260, 450), at('c', 0, 0)];
		expect(selectionSubview('sv-2', nodes, ['b', 'a'])).toEqual({
			id: 'sv-2',
			name: 'Selection Subview',
			description: '',
			nodePositions: [
				{ nodeId: 'a', x: 50, y: 100 },
				{ nodeId: 'b', x: 110, y: 50 }
			]
		});
	});

	it('leaves images out, and ids that name no node', () => {
		const nodes = [at('img', -500, -500, 'image'), at('a', 10, 20)];
		expect(selectionSubview('sv', nodes, ['img', 'gone', 'a'])?.nodePositions).toEqual([
			{ nodeId: 'a', x: 50, y: 50 }
		]);
	});

	it.each([
		['only images', ['img']],
		['nothing', []],
		['ids of removed nodes', ['gone']]
	])('creates nothing from %s', (_, selection) => {
		expect(selectionSubview('sv', [at('img', 0, 0, 'image')], selection)).toBeNull();
	});
});

describe('screen preview', () => {
	const screen = { id: 'scr 1', imageUrl: 'http://localhost:3456/api/images/a b.png' };
	it.each([
		{
			name: 'desktop with a project: from the local server',
			desktop: true,
			project: 'p/1',
			url: 'http://localhost:3456/api/projects/p%2F1/screens/scr%201/image?src=http%3A%2F%2Flocalhost%3A3456%2Fapi%2Fimages%2Fa%20b.png'
		},
		{ name: 'desktop without a project', desktop: true, project: null, url: screen.imageUrl },
		{ name: 'web', desktop: false, project: 'p1', url: screen.imageUrl }
	])('$name', ({ desktop, project, url }) => {
		expect(screenPreviewUrl(screen, project, desktop)).toBe(url);
	});

	it('has none without an image', () => {
		expect(screenPreviewUrl({ id: 's', imageUrl: '' }, 'p', true)).toBeNull();
	});
});
