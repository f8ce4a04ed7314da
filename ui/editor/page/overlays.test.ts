/**
 * Suggestion and shadow nodes on the editor page, with the real engine: what is drawn, what
 * accepting, merging and dismissing change (one undo step each), and how shadows follow edges.
 */
import { afterEach, describe, expect, it, vi } from 'vitest';
import { testEngine } from '$engine/testing';
import type { DiagramEdge, DiagramNode } from '$interfaces/diagram';
import { EditorPage } from './editor-page.svelte';
import { memorySnapshotStore } from './snapshot';

const engine = testEngine();

const node = (
	id: string,
	type: string,
	data: Record<string, unknown>,
	x = 0,
	y = 0
): DiagramNode => ({ id, type, position: { x, y }, data: data as DiagramNode['data'] });
const edge = (id: string, source: string, target: string, data: Record<string, unknown> = {}) =>
	({ id, source, target, type: 'typed', data: { edgeType: 'flows-to', ...data } }) as DiagramEdge;

const pages: EditorPage[] = [];
afterEach(() => {
	for (const page of pages.splice(0)) page.leave();
	vi.restoreAllMocks();
});

function open(nodes: DiagramNode[], edges: DiagramEdge[] = [], events?: EventTarget) {
	const toasts: { kind: string; message: string }[] = [];
	const note = (kind: string) => (message: string) => toasts.push({ kind, message });
	let ids = 0;
	const page = new EditorPage({
		engine: () => engine,
		projects: {
			listProjects: async () => [],
			getProject: async () => {
				throw new Error('no server in this test');
			},
			createProject: async () => {
				throw new Error('no server in this test');
			},
			updateProject: async () => {
				throw new Error('no server in this test');
			}
		},
		snapshots: memorySnapshotStore(),
		desktop: false,
		localBase: 'http://127.0.0.1:9',
		cloudBase: 'http://127.0.0.1:9',
		replaceAddress: () => {},
		goto: () => {},
		notify: {
			error: note('error'),
			success: note('success'),
			info: note('info'),
			warning: note('warning')
		},
		newId: () => `new-${++ids}`,
		events
	});
	pages.push(page);
	page.open({ nodes, edges }, { name: 'Test', id: null });
	return { page, toasts };
}

const retrieved = node(
	'email',
	'datapoint',
	{ label: 'Email', type: 'string', source: 'retrieved' },
	600,
	0
);
const lonely = node('calc', 'transform', { label: 'Calc', type: 'formula' }, 2000, 2000);

describe('suggestions', () => {
	it('are drawn in strict mode and by the toggle, never while hidden', () => {
		const { page } = open([retrieved]);
		expect(page.visibleSuggestionCount).toBe(0);
		expect(page.overlays.suggestions).toEqual([]);
		page.setEditorMode('strict');
		expect(page.suggestionsShown).toBe(true);
		expect(page.overlays.suggestions.map((s) => s.id)).toEqual(['zombie-table-email']);
		expect(page.visibleSuggestionCount).toBe(1);
		page.toggleSuggestions();
		expect(page.visibleSuggestionCount).toBe(0);
		page.setEditorMode('design');
		page.toggleSuggestions();
		// Shown by the toggle in design mode too.
		expect(page.visibleSuggestionCount).toBe(1);
	});

	it('creating one adds the node and its edge as one undo step; undo brings the card back, redo takes it away', () => {
		const { page, toasts } = open([retrieved]);
		page.setEditorMode('strict');
		const card = page.overlays.suggestions[0]!;
		expect(card.position).toEqual({ x: 350, y: 0 });
		page.createFromSuggestion(card.id);
		expect(page.nodes.map((n) => [n.id, n.type, n.position, n.data])).toEqual([
			['email', 'datapoint', { x: 600, y: 0 }, retrieved.data],
			['new-1', 'table', { x: 350, y: 0 }, { label: 'Suggested: Data Source' }]
		]);
		expect(page.edges).toEqual([
			{
				id: 'new-2',
				source: 'new-1',
				target: 'email',
				type: 'typed',
				data: { edgeType: 'flows-to' }
			}
		]);
		expect(page.selectedNodeId).toBe('new-1');
		expect(toasts).toContainEqual({ kind: 'success', message: 'Created table from suggestion' });
		expect(page.analysis?.validation.datapointSourceIssues).toEqual([]);
		expect(page.visibleSuggestionCount).toBe(0);

		page.undo();
		expect(page.nodes.map((n) => n.id)).toEqual(['email']);
		expect(page.edges).toEqual([]);
		expect(page.overlays.suggestions.map((s) => s.id)).toEqual(['zombie-table-email']);
		page.redo();
		expect(page.nodes.map((n) => n.id)).toEqual(['email', 'new-1']);
		expect(page.visibleSuggestionCount).toBe(0);
	});

	it('keep the place they were first drawn at while the diagram moves around them', () => {
		const { page } = open([retrieved]);
		page.setEditorMode('strict');
		expect(page.overlays.suggestions[0]!.position).toEqual({ x: 350, y: 0 });
		page.moveNode('email', { x: 900, y: 400 });
		page.addNode(node('other', 'actor', { label: 'Someone' }, 5000, 5000));
		expect(page.overlays.suggestions[0]!.position).toEqual({ x: 350, y: 0 });
	});

	it('a transform without inputs or outputs gets both; dragging the input onto a data point merges it with an edge into the transform', () => {
		const source = node('amount', 'datapoint', { label: 'Amount', source: 'captured' }, 0, 2000);
		const { page, toasts } = open([lonely, source]);
		page.setEditorMode('strict');
		const ids = page.overlays.suggestions.map((s) => s.id);
		expect(ids).toContain('zombie-input-calc');
		expect(ids).toContain('zombie-output-calc');

		page.suggestionDragStart('zombie-input-calc');
		expect(page.overlays.dragKind).toBe('datapoint');
		page.suggestionDragOver('calc'); // a transform: not of the suggestion's kind
		expect(page.overlays.dropTarget).toBeNull();
		page.suggestionDragOver('amount');
		expect(page.overlays.dropTarget).toBe('amount');
		page.suggestionDragStop();
		expect(page.overlays.dragKind).toBeNull();
		expect(page.edges.map((e) => [e.source, e.target])).toEqual([['amount', 'calc']]);
		expect(page.nodes).toHaveLength(2);
		expect(toasts).toContainEqual({ kind: 'success', message: 'Merged suggestion with Amount' });
		expect(page.overlays.suggestions.map((s) => s.id)).not.toContain('zombie-input-calc');

		page.undo();
		expect(page.edges).toEqual([]);
		expect(page.overlays.suggestions.map((s) => s.id)).toContain('zombie-input-calc');
	});

	it('merging into a node of another kind is refused and changes nothing', () => {
		const table = node('t', 'table', { label: 'Orders', columns: [] }, 0, 3000);
		const { page, toasts } = open([lonely, table]);
		page.setEditorMode('strict');
		page.mergeSuggestion('zombie-input-calc', 't');
		expect(toasts).toContainEqual({
			kind: 'error',
			message: 'Cannot merge: node types do not match'
		});
		expect(page.edges).toEqual([]);
		expect(page.canUndo).toBe(false);
		expect(page.overlays.suggestions.map((s) => s.id)).toContain('zombie-input-calc');
	});

	it('dropping a dragged suggestion on no node changes nothing', () => {
		const { page } = open([lonely]);
		page.setEditorMode('strict');
		page.suggestionDragStart('zombie-output-calc');
		page.suggestionDragOver(null);
		page.suggestionDragStop();
		expect(page.edges).toEqual([]);
		expect(page.canUndo).toBe(false);
		expect(page.visibleSuggestionCount).toBe(2);
	});

	it('a dismissed suggestion stays away while the page lives, even when its finding goes and comes back', () => {
		const { page, toasts } = open([retrieved]);
		page.setEditorMode('strict');
		page.dismissSuggestion('zombie-table-email');
		expect(toasts).toContainEqual({ kind: 'info', message: 'Suggestion dismissed' });
		expect(page.visibleSuggestionCount).toBe(0);
		page.addNode(node('src', 'table', { label: 'Users', columns: [] }, 0, 0));
		page.addEdge(edge('e1', 'src', 'email'));
		expect(page.analysis?.validation.datapointSourceIssues).toEqual([]);
		page.removeEdges(['e1']);
		expect(page.analysis?.validation.datapointSourceIssues).toHaveLength(1);
		expect(page.visibleSuggestionCount).toBe(0);
	});

	it('a missing-field suggestion merged into a data point adds no edge and is gone for good', () => {
		const form = node(
			'form',
			'component',
			{ label: 'Form', displays: ['ghost'], captures: [] },
			0,
			0
		);
		const field = node('f', 'datapoint', { label: 'Field', source: 'captured' }, 3000, 3000);
		const { page, toasts } = open([form, field]);
		page.setEditorMode('strict');
		expect(page.overlays.suggestions.map((s) => s.id)).toContain('zombie-ref-form');
		page.mergeSuggestion('zombie-ref-form', 'f');
		expect(page.edges).toEqual([]);
		expect(toasts).toContainEqual({ kind: 'success', message: 'Merged suggestion with Field' });
		expect(page.overlays.suggestions.map((s) => s.id)).not.toContain('zombie-ref-form');
	});

	it('a card click and its dismiss button reach the page as document events', async () => {
		const events = new EventTarget();
		const { page } = open([], [], events);
		await page.start(new URL('http://127.0.0.1:4173/editor?new=1'));
		page.open({ nodes: [retrieved], edges: [] }, { name: 'T', id: null });
		page.setEditorMode('strict');
		const raise = (name: string) =>
			events.dispatchEvent(new CustomEvent(name, { detail: { nodeId: 'zombie-table-email' } }));
		raise('zombieclick');
		expect(page.nodes.map((n) => n.type)).toEqual(['datapoint', 'table']);
		page.undo();
		raise('zombiedismiss');
		expect(page.visibleSuggestionCount).toBe(0);
		expect(page.nodes).toHaveLength(1);
	});
});

describe('shadows', () => {
	const tax = node('tax', 'transform', { label: 'Tax', type: 'validation' }, 1000, 1000);
	const price = node('price', 'datapoint', { label: 'Price', source: 'inferred' }, 0, 0);

	it('a shadowed edge draws a shadow 30 % of the way from the far node and hides a transform with no other edge', () => {
		const { page } = open([tax, price], [edge('e1', 'tax', 'price', { shadowed: true })]);
		expect(page.overlays.shadows.nodes.map((s) => [s.id, s.position])).toEqual([
			['shadow-e1', { x: 300, y: 300 }]
		]);
		expect(page.overlays.shadows.hiddenTransformIds).toEqual(['tax']);
		expect(page.overlays.shadows.redirects).toEqual([{ edgeId: 'e1', end: 'source' }]);
	});

	it('a dropped shadow stores its place on the edge (undoable); removing the shadow shows the transform again', () => {
		const { page } = open([tax, price], [edge('e1', 'tax', 'price', { shadowed: true })]);
		page.moveShadow('e1', { x: 40, y: 50 });
		expect(page.edges[0]!.data?.shadowPosition).toEqual({ x: 40, y: 50 });
		expect(page.overlays.shadows.nodes[0]!.position).toEqual({ x: 40, y: 50 });
		page.undo();
		expect(page.edges[0]!.data?.shadowPosition).toBeUndefined();
		page.change({
			upsertEdges: [edge('e1', 'tax', 'price')]
		});
		expect(page.overlays.shadows.nodes).toEqual([]);
		expect(page.overlays.shadows.hiddenTransformIds).toEqual([]);
	});
});
