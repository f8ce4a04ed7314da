import { describe, expect, it } from 'vitest';
import type { DiagramEdge, DiagramNode, Screen } from '$interfaces/diagram';
import { filteredNodes, kindChips, withDisplayFields, type ScreenFilter } from './filters';

const n = (id: string, type: string, extra: Partial<DiagramNode> = {}): DiagramNode => ({
	id,
	type,
	position: { x: 1, y: 2 },
	data: {},
	...extra
});
const e = (source: string, target: string): DiagramEdge => ({
	id: `${source}-${target}`,
	source,
	target
});

// A screen whose one region holds the point "in", which feeds "t", which feeds "out".
const nodes = [
	n('in', 'datapoint'),
	n('t', 'transform'),
	n('out', 'datapoint'),
	n('far', 'datapoint', { data: { pinned: true } }),
	n('tbl', 'table'),
	n('img', 'image'),
	n('scr', 'screen')
];
const edges = [e('in', 't'), e('t', 'out'), e('tbl', 'far')];
const screens: Screen[] = [
	{
		id: 's1',
		name: 'Checkout',
		regions: [
			{ id: 'r', position: { x: 0, y: 0 }, size: { width: 1, height: 1 }, elementIds: ['in'] }
		]
	},
	{ id: 's2', name: 'Empty', regions: [] }
];

/** Each node's display fields after filtering, as "hidden" / "dimmed" / "pinned" / "". */
function shown(hidden: string[], filter: ScreenFilter, start = nodes) {
	const changed = new Map(
		filteredNodes(start, edges, screens, hidden, filter).map((node) => [node.id, node])
	);
	return Object.fromEntries(
		start.map((node) => {
			const after = changed.get(node.id) ?? node;
			expect(after.position).toEqual(node.position);
			return [node.id, after.hidden ? 'hidden' : (after.class ?? '')];
		})
	);
}

describe('canvas filters', () => {
	const off: ScreenFilter = { screenIds: [], mode: 'off' };
	it.each([
		[
			'nothing filtered: pinned nodes keep their class',
			[],
			off,
			{ in: '', t: '', out: '', far: 'pinned', tbl: '', img: '', scr: '' }
		],
		[
			'Tables hidden',
			['table'],
			off,
			{ in: '', t: '', out: '', far: 'pinned', tbl: 'hidden', img: '', scr: '' }
		],
		[
			'a screen chosen, dim: its flow stays, the rest is dimmed, images never',
			[],
			{ screenIds: ['s1'], mode: 'dim' },
			{ in: '', t: '', out: '', far: 'dimmed', tbl: 'dimmed', img: '', scr: 'dimmed' }
		],
		[
			'a screen chosen, hide',
			[],
			{ screenIds: ['s1'], mode: 'hide' },
			{ in: '', t: '', out: '', far: 'hidden', tbl: 'hidden', img: '', scr: 'hidden' }
		],
		[
			'a hidden kind stays hidden under a screen filter, placed or not',
			['datapoint'],
			{ screenIds: ['s1'], mode: 'dim' },
			{ in: 'hidden', t: '', out: 'hidden', far: 'hidden', tbl: 'dimmed', img: '', scr: 'dimmed' }
		],
		[
			'screens chosen but mode off: no screen filter',
			[],
			{ screenIds: ['s1'], mode: 'off' },
			{ in: '', t: '', out: '', far: 'pinned', tbl: '', img: '', scr: '' }
		],
		[
			'a screen with nothing placed hides all but images',
			[],
			{ screenIds: ['s2'], mode: 'hide' },
			{
				in: 'hidden',
				t: 'hidden',
				out: 'hidden',
				far: 'hidden',
				tbl: 'hidden',
				img: '',
				scr: 'hidden'
			}
		]
	] as [string, string[], ScreenFilter, Record<string, string>][])(
		'%s',
		(_name, hidden, filter, expected) => {
			expect(shown(hidden, filter)).toEqual(expected);
		}
	);

	it('clearing restores every node from any filtered state, and changes only what differs', () => {
		const filtered = nodes.map(
			(node) =>
				filteredNodes([node], edges, screens, ['table'], { screenIds: ['s1'], mode: 'hide' })[0] ??
				node
		);
		expect(shown([], off, filtered)).toEqual(shown([], off));
		expect(filteredNodes(nodes, edges, screens, [], off).map((node) => node.id)).toEqual(['far']);
	});

	it('chips count kinds with nodes, suggestion nodes aside, and keep hidden kinds', () => {
		const chips = kindChips([...nodes, n('zombie-1', 'datapoint')], ['table']);
		expect(chips.map((c) => [c.label, c.count, c.hidden])).toEqual([
			['Data Points', 3, false],
			['Transforms', 1, false],
			['Tables', 1, true],
			['Screens', 1, false],
			['Images', 1, false]
		]);
	});
});

describe('a change under a screen filter', () => {
	it('carries the display fields of the document it makes, writing each node once', () => {
		const filter: ScreenFilter = { screenIds: ['s1'], mode: 'hide' };
		// "far" joins the flow through a new edge, and the change also renames it.
		const renamed = { ...nodes[3]!, data: { label: 'Far' } };
		const patch = { upsertEdges: [e('out', 'far')], upsertNodes: [renamed] };
		const next = {
			nodes: nodes.map((node) => (node.id === 'far' ? renamed : node)),
			edges: [...edges, e('out', 'far')],
			screens
		};
		const joined = withDisplayFields(patch, next, filter);
		expect(joined.upsertEdges).toEqual(patch.upsertEdges);
		const written = joined.upsertNodes!.map((node) => [
			node.id,
			node.hidden === true,
			node.data.label
		]);
		expect(written.filter(([id]) => id === 'far')).toEqual([['far', false, 'Far']]);
		// The table joins through "far"; only the screen node is hidden.
		expect(written.map(([id]) => id).sort()).toEqual(['far', 'scr']);
	});
});
