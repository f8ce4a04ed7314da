import { describe, expect, it } from 'vitest';
import type { DiagramEdge, DiagramNode } from '$interfaces/diagram';
import { DrawnLists, drawnLists, usedColumns, workflowMembership } from './drawn';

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

describe('workflow membership', () => {
	it.each([
		{
			name: 'linked members belong to their workflow; unlinked ones are ignored',
			nodes: [
				node('a', 'transform'),
				node('b', 'transform'),
				workflow('w', 'Flow', [
					{ name: 'A', transformId: 'a' },
					{ name: 'B', transformId: 'b' },
					{ name: 'C' }
				])
			],
			members: { a: 'w', b: 'w' }
		},
		{
			name: 'a transform linked from two workflows shows the later one',
			nodes: [
				node('a', 'transform'),
				workflow('w1', 'First', [{ name: 'A', transformId: 'a' }]),
				workflow('w2', 'Second', [{ name: 'A', transformId: 'a' }])
			],
			members: { a: 'w2' }
		},
		{
			name: 'a workflow without linked members marks nothing',
			nodes: [node('a', 'transform'), workflow('w', 'Empty', [{ name: 'A' }])],
			members: {}
		},
		{
			name: 'only workflows collect members',
			nodes: [
				node('a', 'transform'),
				node('f', 'transform', { type: 'formula', members: [{ name: 'A', transformId: 'a' }] })
			],
			members: {}
		}
	])('$name', ({ nodes, members }) => {
		const result = workflowMembership(nodes, []);
		expect(Object.fromEntries([...result.members].map(([id, m]) => [id, m.workflowId]))).toEqual(
			members
		);
	});

	it('mutes edges between two linked members of the same workflow only', () => {
		const nodes = [
			node('a', 'transform'),
			node('b', 'transform'),
			node('c', 'transform'),
			node('d', 'datapoint'),
			workflow('w1', 'One', [
				{ name: 'A', transformId: 'a' },
				{ name: 'B', transformId: 'b' }
			]),
			workflow('w2', 'Two', [{ name: 'C', transformId: 'c' }])
		];
		const edges = [
			edge('ab', 'a', 'b'),
			edge('bc', 'b', 'c'),
			edge('ad', 'a', 'd'),
			edge('ba', 'b', 'a')
		];
		const { nodes: drawnNodes, edges: drawnEdges } = drawnLists({ nodes, edges, severities: {} });
		expect(drawnEdges.filter((e) => e.data.isMuted).map((e) => e.id)).toEqual(['ab', 'ba']);
		expect(drawnNodes.find((n) => n.id === 'b')?.data._workflowMembership).toEqual({
			workflowId: 'w1',
			workflowLabel: 'One'
		});
		// The stored records are not touched.
		expect(edges[0]?.data).toEqual({ edgeType: 'flows-to' });
		// A transform in two workflows shares each with its fellow members.
		const both = workflow('w3', 'Three', [
			{ name: 'B', transformId: 'b' },
			{ name: 'C', transformId: 'c' }
		]);
		const internal = workflowMembership([...nodes, both], edges).internalEdges;
		expect([...internal].sort()).toEqual(['ab', 'ba', 'bc']);
	});
});

describe('used columns', () => {
	const table = node('t', 'table', { columns: [{ name: 'email', type: 'string' }] });
	it.each([
		{
			name: 'a retrieved point fed by the table',
			target: { source: 'retrieved', label: 'email' },
			used: ['email']
		},
		{
			name: 'blanks around the names do not matter',
			target: { source: 'retrieved', label: ' email  ' },
			used: ['email']
		},
		{
			name: 'a captured point does not count',
			target: { source: 'captured', label: 'email' },
			used: []
		},
		{
			name: 'an inferred point does not count',
			target: { source: 'inferred', label: 'email' },
			used: []
		}
	])('$name', ({ target, used }) => {
		const nodes = [table, node('p', 'datapoint', target)];
		const result = usedColumns(nodes, [edge('e', 't', 'p')]);
		expect([...(result.get('t') ?? [])]).toEqual(used);
	});

	it('counts only edges leaving the table towards a data point', () => {
		const nodes = [
			table,
			node('p', 'datapoint', { source: 'retrieved', label: 'email' }),
			node('c', 'component')
		];
		expect(usedColumns(nodes, [edge('e', 'p', 't'), edge('f', 't', 'c')]).size).toBe(0);
	});

	it('is a display field of tables only', () => {
		const nodes = [table, node('p', 'datapoint', { source: 'retrieved', label: 'email' })];
		const { nodes: drawn } = drawnLists({ nodes, edges: [edge('e', 't', 'p')], severities: {} });
		expect(drawn[0]?.data.usedColumns).toEqual(['email']);
		expect(drawn[1]?.data).not.toHaveProperty('usedColumns');
	});
});

describe('drawn nodes', () => {
	it('adds the display fields to a copy and keeps unknown fields', () => {
		const stored = node('p', 'datapoint', { label: 'x', extra: 1 });
		const { nodes } = drawnLists({ nodes: [stored], edges: [], severities: { p: 'error' } });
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
		const first = lists.nodes({ nodes: [a, b], edges: [], severities: {} }, []);
		// The graph component measures and selects its own copies.
		const held = first.map((n) => ({
			...n,
			measured: { width: 150, height: 60 },
			selected: n.id === 'b'
		}));
		const moved = { ...b, position: { x: 5, y: 5 } };
		const second = lists.nodes({ nodes: [a, moved], edges: [], severities: {} }, held);
		expect(second[0]).toBe(held[0]);
		expect(second[1]).not.toBe(held[1]);
		expect(second[1]).toMatchObject({
			position: { x: 5, y: 5 },
			measured: { width: 150, height: 60 },
			selected: true
		});
		// A new severity is a change too.
		const third = lists.nodes(
			{ nodes: [a, moved], edges: [], severities: { a: 'warning' } },
			second
		);
		expect(third[0]).not.toBe(second[0]);
		expect(third[0]?.data._validationSeverity).toBe('warning');
		expect(third[1]).toBe(second[1]);
	});

	it('drops nodes and edges that left the diagram', () => {
		const lists = new DrawnLists();
		const a = node('a', 'datapoint');
		const b = node('b', 'datapoint');
		const e = edge('e', 'a', 'b');
		const nodes = lists.nodes({ nodes: [a, b], edges: [e], severities: {} }, []);
		const edges = lists.edges({ nodes: [a, b], edges: [e], severities: {} }, []);
		expect(lists.nodes({ nodes: [a], edges: [], severities: {} }, nodes).map((n) => n.id)).toEqual([
			'a'
		]);
		expect(lists.edges({ nodes: [a], edges: [], severities: {} }, edges)).toEqual([]);
	});
});
