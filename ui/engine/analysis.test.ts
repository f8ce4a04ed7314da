import { describe, expect, it } from 'vitest';
import type { DiagramDocument } from '$interfaces/diagram';
import { applyPatch } from './patch';
import { testEngine } from './testing';

const start: DiagramDocument = {
	nodes: [
		{
			id: 'email',
			type: 'datapoint',
			position: { x: 0, y: 0 },
			data: { label: 'Email', type: 'string', source: 'captured' }
		},
		{
			id: 'total',
			type: 'transform',
			position: { x: 250, y: 0 },
			data: { label: 'Total', type: 'formula' }
		}
	],
	edges: [],
	screens: [],
	subviews: []
};

describe('Engine analysis', () => {
	it('follows the held document version after version, one call per version', () => {
		const engine = testEngine();
		engine.setDocument(start);
		const first = engine.analyse('strict');
		expect(first.validation.nodeSeverities).toEqual({ email: 'error', total: 'error' });
		expect(first.validation.canExport).toBe(false);
		expect(first.analysisCount).toBe(7);
		expect(first.fixPrompt.split('\n')).toEqual([
			'Analyse my Pelorant project and fix the following issues:',
			'- 1 DataPoint has no source connection: Email',
			'- 1 Transform has no input: Total',
			'- 1 Transform has no output: Total',
			'- 2 orphan nodes: Email, Total',
			'',
			'Make all connections logically sound and assign appropriate source types.'
		]);

		// Email feeds Total: Email still lacks a source, Total still lacks an output.
		const outcome = engine.connect({ source: 'email', target: 'total' });
		engine.applyPatch(outcome.patch);
		expect(engine.call('getDocument')).toEqual(applyPatch(start, outcome.patch));
		const second = engine.analyse('strict');
		expect(second.structure.orphans).toEqual([]);
		expect(second.validation.datapointSourceIssues.map((f) => f.rule)).toEqual(['missing-source']);
		expect(second.validation.transformIssues.map((f) => f.rule)).toEqual(['no-outputs']);
		expect(engine.fixPrompt('strict')).toBe(second.fixPrompt);
		expect(engine.validate('strict')).toEqual(second.validation);
		expect(engine.analyseStructure()).toEqual(second.structure);

		// Design mode: the same findings as hints, export permitted.
		const design = engine.validate();
		expect(design.mode).toBe('design');
		expect(design.totalIssues).toBe(second.validation.totalIssues);
		expect(design.errorCount).toBe(0);
		expect(design.canExport).toBe(true);
		expect(Object.values(design.nodeSeverities)).toEqual(['hint', 'hint']);
		engine.dispose();
	});

	it('follows a long loop in WebAssembly without running out of stack', () => {
		const size = 50_000;
		const doc: DiagramDocument = {
			nodes: Array.from({ length: size }, (_, i) => ({
				id: `n${i}`,
				type: 'actor',
				position: { x: 0, y: 0 },
				data: { label: `A${i}` }
			})),
			edges: Array.from({ length: size }, (_, i) => ({
				id: `e${i}`,
				source: `n${i}`,
				target: `n${(i + 1) % size}`
			}))
		};
		const engine = testEngine();
		engine.setDocument(doc);
		const cycles = engine.validate('strict').circularDependencies;
		expect(cycles).toHaveLength(1);
		expect(cycles[0]?.nodeCount).toBe(size);
		// Listed by its first 50 nodes, then the first again.
		expect(cycles[0]?.nodeIds).toHaveLength(51);
		expect(cycles[0]?.labels.at(-1)).toBe('A0');
		engine.dispose();
	});
});
