import { describe, expect, it } from 'vitest';
import type { DiagramDocument, DiagramEdge } from '$interfaces/diagram';
import { EngineError } from './engine';
import { applyPatch } from './patch';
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
		{ id: 't', type: 'table', position: { x: 400, y: 0 }, data: { label: 'T', columns: [] } }
	],
	edges: [{ id: 'e', source: 'b', target: 't', type: 'typed', data: { edgeType: 'flows-to' } }],
	screens: [],
	subviews: [{ id: 'v', name: 'New Subview', nodePositions: [{ nodeId: 'b', x: 1, y: 2 }] }]
};

describe('Engine', () => {
	it('answers queries about the held document, version after version', () => {
		const engine = testEngine();
		expect(engine.setDocument(doc)).toEqual({ nodes: 3, edges: 1, screens: 0 });
		expect(engine.canConnect({ source: 'b', target: 'a' })).toBe(false); // strict: not captured
		expect(engine.canConnect({ source: 'b', target: 'a' }, 'design')).toBe(true);
		expect(engine.canConnect({ source: 'b', target: 't' }, 'design')).toBe(false); // exists

		const outcome = engine.connect({ source: 'a', target: 't' });
		expect(outcome.allowed).toBe(true);
		expect(outcome.toast).toBe("Added column 'A' to table 'T'");
		const next = applyPatch(doc, outcome.patch);
		engine.applyPatch(outcome.patch);
		expect(engine.canConnect({ source: 'a', target: 't' })).toBe(false);
		expect(engine.call('getDocument')).toEqual(next);
	});

	it('keeps normal edges as the same objects', () => {
		const engine = testEngine();
		const normal: DiagramEdge = {
			id: 'n',
			source: 'a',
			target: 'b',
			type: 'typed',
			markerEnd: { type: 'arrowclosed' },
			data: { edgeType: 'flows-to' }
		};
		const legacy: DiagramEdge = { id: 'l', source: 'a', target: 'b', type: 'default' };
		const edges = [normal, legacy];
		const out = engine.normaliseEdges(edges);
		expect(out[0]).toBe(normal);
		expect(out[1]).not.toBe(legacy);
		expect(out[1]?.data).toEqual({ edgeType: 'default' });
		expect(engine.normaliseEdges([normal])).toEqual([normal]);
	});

	it('reports failures as EngineError with a code and a readable message', () => {
		const engine = testEngine();
		expect(() => engine.canConnect({ source: 'a', target: 'b' })).toThrowError(
			new EngineError('no-document', 'no document has been set (call setDocument first)')
		);
		try {
			engine.setDocument({ nodes: { id: 7 } } as unknown as DiagramDocument);
			expect.unreachable();
		} catch (e) {
			expect(e).toBeInstanceOf(EngineError);
			expect((e as EngineError).code).toBe('bad-document');
			expect((e as EngineError).message).toBe('nodes must be a list, not an object');
		}
	});

	it('uses the injected id source for new records', () => {
		const engine = testEngine({ newId: () => 'fixed' });
		engine.setDocument(doc);
		const outcome = engine.connect({ source: 'b', target: 'a' }, 'design');
		expect(outcome.patch.upsertEdges?.[0]?.id).toBe('fixed');
	});

	it('publishes the kind and data-type tables once', () => {
		const { catalog } = testEngine();
		expect(catalog.kinds.map((k) => k.kind)).toEqual([
			'datapoint',
			'component',
			'transform',
			'table',
			'screen',
			'image',
			'actor'
		]);
		expect(catalog.dataTypes.find((t) => t.type === 'number')?.colour).toBe('#3b82f6');
	});
});

describe('applyPatch', () => {
	it('removes, replaces in place, appends, and keeps untouched records', () => {
		const next = applyPatch(doc, {
			removeNodes: ['a'],
			upsertNodes: [
				{ id: 't', type: 'table', position: { x: 1, y: 1 }, data: { label: 'T2' } },
				{ id: 'n', type: 'actor', position: { x: 0, y: 0 }, data: { label: 'N' } }
			],
			upsertScreens: [{ id: 's', name: 'S', regions: [] }]
		});
		expect(next.nodes.map((n) => n.id)).toEqual(['b', 't', 'n']);
		expect(next.nodes[0]).toBe(doc.nodes[1]);
		expect(next.edges).toBe(doc.edges);
		expect(next.subviews).toBe(doc.subviews);
		expect(next.screens).toEqual([{ id: 's', name: 'S', regions: [] }]);
		expect(doc.nodes).toHaveLength(3); // the input is not changed
	});
});
