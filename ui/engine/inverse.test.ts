/**
 * Every change taken back and done again, on the page's copy and on the engine's: both
 * return to the exact earlier document (same records, same order).
 */
import { describe, expect, it } from 'vitest';
import type { DiagramDocument, DocumentPatch } from '$interfaces/diagram';
import type { Engine } from './engine';
import { inversePatch, touchedIds } from './inverse';
import { applyPatch, isEmptyPatch } from './patch';
import { testEngine } from './testing';

const doc: DiagramDocument = {
	nodes: [
		{
			id: 'a',
			type: 'datapoint',
			position: { x: 0, y: 0 },
			data: { label: 'A', source: 'retrieved' }
		},
		{ id: 'b', type: 'component', position: { x: 200, y: 0 }, data: { label: 'B' } },
		{ id: 'c', type: 'transform', position: { x: 200, y: 200 }, data: { label: 'C' } },
		{ id: 't', type: 'table', position: { x: 400, y: 0 }, data: { label: 'T', columns: [] } },
		{ id: 'sn', type: 'screen', position: { x: 600, y: 0 }, data: { label: 'Home', screenId: 's' } }
	],
	edges: [
		{ id: 'e1', source: 'a', target: 'b', type: 'typed', data: { edgeType: 'flows-to' } },
		{ id: 'e2', source: 'b', target: 't', type: 'typed', data: { edgeType: 'flows-to' } },
		{ id: 'e3', source: 'c', target: 'b', type: 'typed', data: { edgeType: 'flows-to' } },
		{ id: 'e4', source: 'b', target: 'sn', type: 'typed', data: { edgeType: 'flows-to' } }
	],
	screens: [
		{
			id: 's',
			name: 'Home',
			regions: [
				{
					id: 'r',
					label: 'B',
					position: { x: 0, y: 0 },
					size: { width: 10, height: 10 },
					elementIds: ['b']
				}
			]
		}
	],
	subviews: [{ id: 'v', name: 'Part', nodePositions: [{ nodeId: 'b', x: 1, y: 2 }] }],
	hiddenNodeTypes: []
};

const node = (id: string) => doc.nodes.find((n) => n.id === id)!;

/** Each edit as the patch the page applies; rules are asked of the engine holding `doc`. */
const edits: [string, (engine: Engine) => DocumentPatch][] = [
	[
		'add a node',
		() => ({
			upsertNodes: [{ id: 'n', type: 'datapoint', position: { x: 5, y: 5 }, data: { label: 'N' } }]
		})
	],
	[
		'move three nodes',
		() => ({
			upsertNodes: ['a', 'b', 'c'].map((id, i) => ({ ...node(id), position: { x: i * 10, y: 99 } }))
		})
	],
	['edit a label', () => ({ upsertNodes: [{ ...node('c'), data: { label: 'Renamed' } }] })],
	[
		'connect into a table (grows a column)',
		(engine) => engine.connect({ source: 'a', target: 't' }).patch
	],
	['delete a node with its edges and regions', (engine) => engine.deleteNode('b')],
	['delete a screen with its node', (engine) => engine.deleteScreen('s')],
	['delete the first and the last edge', () => ({ removeEdges: ['e4', 'e1'] })],
	[
		'replace a record removed in the same change',
		() => ({ removeNodes: ['a'], upsertNodes: [{ ...node('a'), data: { label: 'again' } }] })
	],
	[
		'lay out every node',
		() => ({ upsertNodes: doc.nodes.map((n, i) => ({ ...n, position: { x: 0, y: i * 100 } })) })
	],
	['hide a node type', () => ({ hiddenNodeTypes: ['table'] })],
	[
		'remove and add subviews',
		() => ({ removeSubviews: ['v'], upsertSubviews: [{ id: 'w', name: 'W', nodePositions: [] }] })
	]
];

describe('taking a change back', () => {
	it.each(edits)('%s: undo and redo give the exact documents', (_name, edit) => {
		const engine = testEngine();
		engine.setDocument(doc);
		const patch = edit(engine);
		expect(isEmptyPatch(patch)).toBe(false);
		const inverse = inversePatch(doc, patch);

		const after = applyPatch(doc, patch);
		engine.applyPatch(patch);
		expect(engine.call('getDocument')).toEqual(after);

		const undone = applyPatch(after, inverse);
		expect(undone).toEqual(doc);
		engine.applyPatch(inverse);
		expect(engine.call('getDocument')).toEqual(doc);

		// Redo is the same change again, on the document the undo gave back.
		expect(applyPatch(undone, patch)).toEqual(after);
	});

	it('takes back an undo: the inverse of the inverse redoes the change', () => {
		const engine = testEngine();
		engine.setDocument(doc);
		const patch = engine.deleteNode('b');
		const after = applyPatch(doc, patch);
		const inverse = inversePatch(doc, patch);
		const again = inversePatch(after, inverse);
		expect(applyPatch(applyPatch(after, inverse), again)).toEqual(after);
	});

	it('names the records a change touches', () => {
		expect([...touchedIds({ removeNodes: ['a'], upsertEdges: [doc.edges[0]!] })]).toEqual([
			'a',
			'e1'
		]);
		expect(isEmptyPatch({ removeNodes: [] })).toBe(true);
		expect(isEmptyPatch({ hiddenNodeTypes: [] })).toBe(false);
	});
});
