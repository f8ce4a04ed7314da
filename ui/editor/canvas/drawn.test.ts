import { describe, expect, it } from 'vitest';
import { testEngine } from '$engine/testing';
import { noDisplayFacts, type DisplayFacts } from '$interfaces/analysis';
import type { DiagramEdge, DiagramNode } from '$interfaces/diagram';
import type { Shadows, SuggestionNode } from '$interfaces/overlays';
import { DrawnLists, drawnLists } from './drawn';

const node = (id: string, type: string, data: Record<string, unknown> = {}): DiagramNode => ({
	id,
	type,
	position: { x: 0, y: 0 },
	data
});
const edge = (id: string, source: string, target: string): DiagramEdge => ({
	id,
	source,
	target,
	type: 'typed',
	data: { edgeType: 'flows-to' }
});
const workflow = (id: string, label: string, members: Record<string, unknown>[]) =>
	node(id, 'transform', { type: 'workflow', label, members });

describe('display facts from the engine', () => {
	const engine = testEngine();
	const factsOf = (nodes: DiagramNode[], edges: DiagramEdge[]) =>
		engine.call<DisplayFacts>('displayFacts', { document: { nodes, edges } });

	it('mutes the edges inside a workflow and names the workflow on its members', () => {
		const nodes = [
			node('a', 'transform'),
			node('b', 'transform'),
			node('d', 'datapoint'),
			workflow('w1', 'One', [
				{ name: 'A', transformId: 'a' },
				{ name: 'B', transformId: 'b' }
			])
		];
		const edges = [edge('ab', 'a', 'b'), edge('ad', 'a', 'd'), edge('ba', 'b', 'a')];
		const display = factsOf(nodes, edges);
		const drawn = drawnLists({ nodes, edges, severities: {}, display });
		expect(drawn.edges.filter((e) => e.data.isMuted).map((e) => e.id)).toEqual(['ab', 'ba']);
		expect(drawn.nodes.find((n) => n.id === 'b')?.data._workflowMembership).toEqual({
			workflowId: 'w1',
			workflowLabel: 'One'
		});
		expect(drawn.nodes.find((n) => n.id === 'd')?.data._workflowMembership).toBeNull();
		// The stored records are not touched.
		expect(edges[0]?.data).toEqual({ edgeType: 'flows-to' });
	});

	it('gives tables, and only tables, their used columns as the table writes them', () => {
		const nodes = [
			node('t', 'table', { columns: [{ name: '  email ', type: 'string' }] }),
			node('p', 'datapoint', { source: 'retrieved', label: 'email' })
		];
		const edges = [edge('e', 't', 'p')];
		const display = factsOf(nodes, edges);
		const drawn = drawnLists({ nodes, edges, severities: {}, display }).nodes;
		expect(drawn[0]?.data.usedColumns).toEqual(['  email ']);
		expect(drawn[1]?.data).not.toHaveProperty('usedColumns');
		// Before the engine has looked at the document, no column is used.
		const before = drawnLists({ nodes, edges, severities: {}, display: noDisplayFacts }).nodes;
		expect(before[0]?.data.usedColumns).toEqual([]);
	});

	it('redraws a node and an edge when only their facts change', () => {
		const lists = new DrawnLists();
		const nodes = [node('a', 'transform'), node('b', 'transform')];
		const edges = [edge('ab', 'a', 'b')];
		const context = { nodes, edges, severities: {}, display: noDisplayFacts };
		const firstNodes = lists.nodes(context, []);
		const firstEdges = lists.edges(context, []);
		const display: DisplayFacts = {
			...noDisplayFacts,
			workflowMembers: { a: { workflowId: 'w', workflowLabel: 'Flow' } },
			mutedEdges: ['ab']
		};
		const secondNodes = lists.nodes({ ...context, display }, firstNodes);
		const secondEdges = lists.edges({ ...context, display }, firstEdges);
		expect(secondNodes[0]).not.toBe(firstNodes[0]);
		expect(secondNodes[0]?.data._workflowMembership).toEqual({
			workflowId: 'w',
			workflowLabel: 'Flow'
		});
		expect(secondNodes[1]).toBe(firstNodes[1]);
		expect(secondEdges[0]).not.toBe(firstEdges[0]);
		expect(secondEdges[0]?.data.isMuted).toBe(true);
	});
});

describe('drawn nodes', () => {
	it('adds the display fields to a copy and keeps unknown fields', () => {
		const stored = node('p', 'datapoint', { label: 'x', extra: 1 });
		const { nodes } = drawnLists({
			nodes: [stored],
			edges: [],
			severities: { p: 'error' },
			display: noDisplayFacts
		});
		expect(nodes[0]?.data).toEqual({
			label: 'x',
			extra: 1,
			isDropTarget: false,
			isCompatibleDropTarget: false,
			_validationSeverity: 'error',
			_workflowMembership: null
		});
		expect(stored.data).toEqual({ label: 'x', extra: 1 });
		expect(nodes[0]?.deletable).toBe(false);
	});

	it('keeps the graph component copies of unchanged nodes and refreshes changed ones', () => {
		const lists = new DrawnLists();
		const a = node('a', 'datapoint');
		const b = node('b', 'datapoint');
		const first = lists.nodes(
			{ nodes: [a, b], edges: [], severities: {}, display: noDisplayFacts },
			[]
		);
		// The graph component measures and selects its own copies.
		const held = first.map((n) => ({
			...n,
			measured: { width: 150, height: 60 },
			selected: n.id === 'b'
		}));
		const moved = { ...b, position: { x: 5, y: 5 } };
		const second = lists.nodes(
			{ nodes: [a, moved], edges: [], severities: {}, display: noDisplayFacts },
			held
		);
		expect(second[0]).toBe(held[0]);
		expect(second[1]).not.toBe(held[1]);
		expect(second[1]).toMatchObject({
			position: { x: 5, y: 5 },
			measured: { width: 150, height: 60 },
			selected: true
		});
		// A new severity is a change too.
		const third = lists.nodes(
			{ nodes: [a, moved], edges: [], severities: { a: 'warning' }, display: noDisplayFacts },
			second
		);
		expect(third[0]).not.toBe(second[0]);
		expect(third[0]?.data._validationSeverity).toBe('warning');
		expect(third[1]).toBe(second[1]);
	});

	it('finds the copies by id when the order changed, and keeps the edges when only nodes changed', () => {
		const lists = new DrawnLists();
		const a = node('a', 'datapoint');
		const b = node('b', 'datapoint');
		const e = edge('e', 'a', 'b');
		const context = { nodes: [a, b], edges: [e], severities: {}, display: noDisplayFacts };
		const nodes = lists
			.nodes(context, [])
			.map((n) => ({ ...n, measured: { width: 1, height: 2 } }));
		const edges = lists.edges(context, []).map((d) => ({ ...d, selected: true }));
		// The stored order changed: each node keeps its own copy all the same.
		const swapped = lists.nodes({ ...context, nodes: [b, a] }, nodes);
		expect(swapped).toEqual([nodes[1], nodes[0]]);
		expect(swapped[0]).toBe(nodes[1]);
		// The component's copies are taken; then, with the same edges and facts, the list comes
		// back as it is ...
		const held = lists.edges(context, edges);
		expect(held[0]).toBe(edges[0]);
		const c = node('c', 'datapoint');
		expect(lists.edges({ ...context, nodes: [a, b, c] }, held)).toBe(held);
		// ... and a muted edge is drawn again, its selection kept.
		const muted = { ...noDisplayFacts, mutedEdges: ['e'] };
		const again = lists.edges({ ...context, display: muted }, edges);
		expect(again[0]).not.toBe(edges[0]);
		expect(again[0]).toMatchObject({ selected: true, data: { isMuted: true } });
	});

	it('drops nodes and edges that left the diagram', () => {
		const lists = new DrawnLists();
		const a = node('a', 'datapoint');
		const b = node('b', 'datapoint');
		const e = edge('e', 'a', 'b');
		const nodes = lists.nodes(
			{ nodes: [a, b], edges: [e], severities: {}, display: noDisplayFacts },
			[]
		);
		const edges = lists.edges(
			{ nodes: [a, b], edges: [e], severities: {}, display: noDisplayFacts },
			[]
		);
		expect(
			lists
				.nodes({ nodes: [a], edges: [], severities: {}, display: noDisplayFacts }, nodes)
				.map((n) => n.id)
		).toEqual(['a']);
		expect(
			lists.edges({ nodes: [a], edges: [], severities: {}, display: noDisplayFacts }, edges)
		).toEqual([]);
	});

	it('draws a node that comes back (an undone deletion) with the facts of its return', () => {
		const lists = new DrawnLists();
		const a = node('a', 'datapoint');
		const b = node('b', 'datapoint');
		const plain = { edges: [], display: noDisplayFacts };
		const first = lists.nodes({ ...plain, nodes: [a, b], severities: {} }, []);
		const without = lists.nodes({ ...plain, nodes: [a], severities: {} }, first);
		// While b is away its facts change; the same record comes back.
		const facts = { b: 'error' as const };
		const gone = lists.nodes({ ...plain, nodes: [a], severities: facts }, without);
		const back = lists.nodes({ ...plain, nodes: [a, b], severities: facts }, gone);
		expect(back[1]).not.toBe(first[1]);
		expect(back[1]?.data._validationSeverity).toBe('error');
		// Appended nodes are drawn anew; a suggestion taken into the diagram keeps its size.
		const suggestion: SuggestionNode = {
			id: 's',
			type: 'datapoint',
			position: { x: 0, y: 0 },
			data: { label: 'S', isZombie: true, suggestedFor: 'a', violation: 'orphan' }
		};
		const shadows: Shadows = { nodes: [], redirects: [], hiddenTransformIds: [] };
		const overlays = { suggestions: [suggestion], shadows, dragKind: null, dropTarget: null };
		const offered = lists
			.nodes({ ...plain, nodes: [a, b], severities: facts, overlays }, back)
			.map((n) => ({ ...n, measured: { width: 7, height: 8 } }));
		const taken = lists.nodes(
			{
				...plain,
				nodes: [a, b, node('c', 'datapoint'), node('s', 'datapoint')],
				severities: facts
			},
			offered
		);
		expect(taken.map((n) => [n.id, n.measured])).toEqual([
			['a', { width: 7, height: 8 }],
			['b', { width: 7, height: 8 }],
			['c', undefined],
			['s', { width: 7, height: 8 }]
		]);
	});
});

describe('overlay nodes', () => {
	const engine = testEngine();
	const shadowed = (id: string, source: string, target: string): DiagramEdge => ({
		...edge(id, source, target),
		data: { edgeType: 'flows-to', shadowed: true }
	});

	it('hides a transform drawn only through shadows and joins its edge to the shadow', () => {
		const nodes = [
			node('t', 'transform', { label: 'Tax' }),
			node('d', 'datapoint'),
			node('u', 'transform')
		];
		const edges = [shadowed('e1', 't', 'd'), edge('e2', 'd', 'u')];
		const shadows = engine.call<Shadows>('shadows', {
			document: { nodes, edges }
		});
		const context = {
			nodes,
			edges,
			severities: {},
			display: noDisplayFacts,
			overlays: { suggestions: [], shadows, dragKind: null, dropTarget: null }
		};
		const drawn = drawnLists(context);
		expect(drawn.nodes.map((n) => [n.id, n.type])).toEqual([
			['d', 'datapoint'],
			['u', 'transform'],
			['shadow-e1', 'shadow']
		]);
		expect(drawn.edges.map((e) => [e.id, e.source, e.target])).toEqual([
			['e1', 'shadow-e1', 'd'],
			['e2', 'd', 'u']
		]);
		// The stored edge keeps its ends.
		expect(edges[0]?.source).toBe('t');
	});

	it('marks the nodes of the dragged suggestion kind, and the one under the pointer, as drop targets', () => {
		const nodes = [node('t1', 'table'), node('t2', 'table'), node('d', 'datapoint')];
		const suggestion = {
			id: 'zombie-table-d',
			type: 'table',
			position: { x: -250, y: 0 },
			data: {
				label: 'Suggested: Data Source',
				isZombie: true as const,
				suggestedFor: 'd',
				violation: 'missing-source'
			}
		};
		const lists = new DrawnLists();
		const context = (dragKind: string | null, dropTarget: string | null) => ({
			nodes,
			edges: [],
			severities: {},
			display: noDisplayFacts,
			overlays: {
				suggestions: [suggestion],
				shadows: { nodes: [], hiddenTransformIds: [], redirects: [] },
				dragKind,
				dropTarget
			}
		});
		const before = lists.nodes(context(null, null), []);
		expect(before.map((n) => n.type)).toEqual(['table', 'table', 'datapoint', 'zombie']);
		expect(before[3]?.data).toMatchObject({
			label: 'Suggested: Data Source',
			suggestedType: 'table'
		});
		const during = lists.nodes(context('table', 't2'), before);
		expect(during.map((n) => [n.data.isCompatibleDropTarget, n.data.isDropTarget])).toEqual([
			[true, false],
			[true, true],
			[false, false],
			[false, false]
		]);
		expect(during[1]?.domAttributes?.['data-drop-target']).toBe('true');
		// The unchanged card keeps the graph component's copy.
		expect(during[3]).toBe(before[3]);
	});
});
