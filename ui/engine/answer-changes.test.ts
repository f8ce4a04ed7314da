import { describe, expect, it } from 'vitest';
import type {
	DiagramDocument,
	DiagramNode,
	DocumentPatch,
	EditorMode,
	NodeKind,
	TableData,
	TransformData
} from '$interfaces/diagram';
import type { Analysis } from '$interfaces/analysis';
import { generateDiagram } from '../../bench/diagram.mjs';
import type { Engine } from './engine';
import { mergeAnswer, type AnswerChanges } from './answer-changes.js';
import { applyPatch } from './patch';
import { inversePatch } from './inverse';
import { testEngine } from './testing';

// A diagram in progress that breaks every rule somewhere, so every list of the analysis
// has entries for an edit to move, add or drop.
const start = generateDiagram(400);

const nodeOf = (doc: DiagramDocument, type: string, nth = 0): DiagramNode =>
	doc.nodes.filter((n) => n.type === type)[nth]!;
const members = (node: DiagramNode) => (node.data as TransformData).members;
const workflowWithSteps = (doc: DiagramDocument): DiagramNode =>
	doc.nodes.find(
		(n) => n.type === 'transform' && n.data.type === 'workflow' && (members(n)?.length ?? 0) > 1
	)!;
const relabel = (node: DiagramNode, label: string): DiagramNode => ({
	...node,
	data: { ...node.data, label }
});

// Every kind the engine knows.
const kinds = testEngine().catalog.kinds.map((k) => k.kind as NodeKind);
const created = (id: string, type: NodeKind, label: string): DiagramNode => ({
	id,
	type,
	position: { x: 0, y: 0 },
	data: { label }
});

// Each edit is made on the held document as the editor makes it, then analysed in a mode.
const edits: {
	name: string;
	mode: EditorMode;
	/** One patch, or several applied one after another before the analysis. */
	patch: (doc: DiagramDocument, engine: Engine) => DocumentPatch | DocumentPatch[];
}[] = [
	{ name: 'nothing changes', mode: 'strict', patch: () => ({}) },
	{
		name: 'a data point is relabelled',
		mode: 'strict',
		patch: (doc) => ({ upsertNodes: [relabel(nodeOf(doc, 'datapoint', 30), 'Renamed field')] })
	},
	{
		name: 'a data point takes the label of another (a new duplicate)',
		mode: 'strict',
		patch: (doc) => ({
			upsertNodes: [relabel(nodeOf(doc, 'datapoint', 31), nodeOf(doc, 'datapoint', 32).data.label!)]
		})
	},
	{
		name: 'a data point becomes TBD',
		mode: 'strict',
		patch: (doc) => {
			const node = nodeOf(doc, 'datapoint', 5);
			return { upsertNodes: [{ ...node, data: { ...node.data, type: 'tbd' } }] };
		}
	},
	{
		name: 'two nodes change in one step, one of them its kind',
		mode: 'strict',
		patch: (doc) => {
			const table = nodeOf(doc, 'table', 1);
			const actor = nodeOf(doc, 'actor', 0);
			return {
				upsertNodes: [
					relabel(table, 'Orders'),
					{ ...actor, type: 'component', data: { label: 'Was an actor' } }
				]
			};
		}
	},
	{
		name: 'a node changes and a new one comes in the same step',
		mode: 'strict',
		patch: (doc) => ({
			upsertNodes: [
				relabel(nodeOf(doc, 'component', 2), ''),
				{ id: 'fresh', type: 'datapoint', position: { x: 0, y: 0 }, data: { label: 'Orders' } }
			]
		})
	},
	{
		name: 'a node on a loop is relabelled (the loop lists its new label)',
		mode: 'strict',
		patch: (doc, engine) => {
			// A node the loop names by its label (a workflow step it names "Unknown").
			const named = engine
				.analyse('strict')
				.validation.circularDependencies.flatMap((loop) =>
					loop.nodeIds.filter((_, k) => loop.labels[k] !== 'Unknown')
				);
			const node = doc.nodes.find((n) => n.id === named.at(-1))!;
			return { upsertNodes: [relabel(node, 'On the loop')] };
		}
	},
	{
		name: 'a table changes the column types its data points read',
		mode: 'strict',
		patch: (doc) => {
			const fed = new Set(doc.edges.map((e) => e.source));
			const table = doc.nodes.find(
				(n) =>
					n.type === 'table' && fed.has(n.id) && ((n.data as TableData).columns?.length ?? 0) > 1
			)!;
			const columns = (table.data as TableData).columns!.map((c) => ({ ...c, type: 'boolean' }));
			return { upsertNodes: [{ ...table, data: { ...table.data, columns } }] };
		}
	},
	{
		name: 'the source of data points becomes an actor',
		mode: 'design',
		patch: (doc) => {
			const points = new Set(doc.nodes.filter((n) => n.type === 'datapoint').map((n) => n.id));
			const feeds = doc.edges.filter((e) => points.has(e.target)).map((e) => e.source);
			const source = doc.nodes.find((n) => n.type === 'component' && feeds.includes(n.id))!;
			return { upsertNodes: [{ ...source, type: 'actor', data: { label: source.data.label } }] };
		}
	},
	{
		name: 'a workflow step becomes a workflow itself',
		mode: 'strict',
		patch: (doc) => {
			const flow = workflowWithSteps(doc);
			const step = doc.nodes.find((n) => n.id === members(flow)![0]!.transformId)!;
			return { upsertNodes: [{ ...step, data: { ...step.data, type: 'workflow', members: [] } }] };
		}
	},
	{
		name: 'a workflow becomes a plain transform (its steps come back in scope)',
		mode: 'strict',
		patch: (doc) => {
			const flow = workflowWithSteps(doc);
			return { upsertNodes: [{ ...flow, data: { label: flow.data.label, type: 'formula' } }] };
		}
	},
	{
		name: 'the one data point a component feeds becomes an actor',
		mode: 'strict',
		patch: (doc) => {
			const kind = new Map(doc.nodes.map((n) => [n.id, n.type]));
			const pointsBeside = (id: string) =>
				doc.edges
					.filter((e) => e.source === id || e.target === id)
					.filter((e) => kind.get(e.source === id ? e.target : e.source) === 'datapoint');
			const component = doc.nodes.find((n) => {
				const beside = pointsBeside(n.id);
				return n.type === 'component' && beside.length === 1 && beside[0]!.source === n.id;
			})!;
			const point = doc.nodes.find((n) => n.id === pointsBeside(component.id)[0]!.target)!;
			return { upsertNodes: [{ ...point, type: 'actor', data: { label: point.data.label } }] };
		}
	},
	{
		name: 'the first node goes, with its edges',
		mode: 'strict',
		patch: (doc, engine) => engine.deleteNode(doc.nodes[0]!.id)
	},
	{
		name: 'the last node goes, with its edges',
		mode: 'strict',
		patch: (doc, engine) => engine.deleteNode(doc.nodes.at(-1)!.id)
	},
	{
		name: 'a table in the middle goes (columns, reads and type clashes with it)',
		mode: 'strict',
		patch: (doc, engine) => engine.deleteNode(nodeOf(doc, 'table', 3).id)
	},
	{
		name: 'a new orphan transform is added',
		mode: 'design',
		patch: () => ({
			upsertNodes: [
				{
					id: 'added',
					type: 'transform',
					position: { x: 0, y: 0 },
					data: { label: 'Added', type: 'formula' }
				}
			]
		})
	},
	{
		name: 'the new transform is connected',
		mode: 'design',
		patch: (doc, engine) =>
			engine.connect({ source: nodeOf(doc, 'datapoint', 40).id, target: 'added' }, 'design').patch
	},
	{
		name: 'an edge goes',
		mode: 'strict',
		patch: (doc) => ({ removeEdges: [doc.edges[10]!.id] })
	},
	{
		name: 'a workflow names other steps',
		mode: 'strict',
		patch: (doc) => {
			const flow = doc.nodes.find((n) => n.type === 'transform' && n.data.type === 'workflow')!;
			const steps = doc.nodes.filter((n) => n.type === 'transform' && n.data.type !== 'workflow');
			const members = steps.slice(0, 3).map((s, k) => ({ name: `Step ${k}`, transformId: s.id }));
			return { upsertNodes: [{ ...flow, data: { ...flow.data, members } }] };
		}
	},
	{
		name: 'a screen loses its regions',
		mode: 'strict',
		patch: (doc) => ({ upsertScreens: [{ ...doc.screens![0]!, regions: [] }] })
	},
	{
		name: 'a screen goes',
		mode: 'design',
		patch: (doc, engine) => engine.deleteScreen(doc.screens![1]!.id)
	},
	// New nodes appended as an agent's creates come in: one at a time, or a burst of them.
	// (In the mode last asked for, so that the held findings are followed, not found anew.)
	...kinds.map((kind) => ({
		name: `a new unconnected ${kind} comes in`,
		mode: 'design' as const,
		patch: (): DocumentPatch => ({ upsertNodes: [created(`new-${kind}`, kind, `New ${kind}`)] })
	})),
	{
		name: 'a new node takes a label others have (a duplicate group grows)',
		mode: 'design',
		patch: (doc) => ({
			upsertNodes: [
				created(
					'new-twin',
					'datapoint',
					` ${nodeOf(doc, 'datapoint', 32).data.label!.toUpperCase()}`
				)
			]
		})
	},
	{
		name: 'a new workflow names steps (they leave the other rules)',
		mode: 'strict',
		patch: (doc) => {
			const steps = doc.nodes.filter((n) => n.type === 'transform' && n.data.type !== 'workflow');
			return {
				upsertNodes: [
					{
						...created('new-flow', 'transform', 'New flow'),
						data: {
							label: 'New flow',
							type: 'workflow',
							members: [
								{ name: 'First', transformId: steps[7]!.id },
								{ name: 'Later', transformId: 'new-step' }
							]
						}
					}
				]
			};
		}
	},
	{
		name: 'a new node is the step a workflow already names',
		mode: 'strict',
		patch: () => ({ upsertNodes: [created('new-step', 'transform', 'New step')] })
	},
	{
		name: 'a component names an id no node has',
		mode: 'design',
		patch: (doc) => {
			const component = nodeOf(doc, 'component', 4);
			return {
				upsertNodes: [{ ...component, data: { ...component.data, captures: ['named-later'] } }]
			};
		}
	},
	{
		name: 'a new node is the one the component names',
		mode: 'design',
		patch: () => ({ upsertNodes: [created('named-later', 'datapoint', 'Named later')] })
	},
	{
		name: 'several new nodes in a burst, one with an edit of a held node',
		mode: 'strict',
		patch: (doc) => [
			{ upsertNodes: [created('burst-1', 'actor', 'Burst')] },
			{ upsertNodes: [created('burst-2', 'datapoint', 'burst')] },
			{
				upsertNodes: [
					relabel(nodeOf(doc, 'table', 2), 'Burst'),
					created('burst-3', 'component', 'Burst three')
				]
			}
		]
	},
	{
		name: 'a new node of the burst is edited',
		mode: 'strict',
		patch: () => ({ upsertNodes: [created('burst-2', 'datapoint', 'Edited in the burst')] })
	},
	{
		name: 'a new node of the burst goes',
		mode: 'strict',
		patch: (_doc, engine) => engine.deleteNode('burst-1')
	},
	{
		name: 'a new node is created and undone',
		mode: 'strict',
		patch: (doc) => {
			const create = { upsertNodes: [created('undone', 'transform', 'Undone')] };
			return [create, inversePatch(doc, create)];
		}
	},
	{
		name: 'an edge starts at an id no node has yet',
		mode: 'strict',
		patch: () => ({
			upsertEdges: [{ id: 'from-pending', source: 'pending', target: 'new-datapoint' }]
		})
	},
	{
		name: 'a new node with another id comes in beside that edge',
		mode: 'strict',
		patch: () => ({ upsertNodes: [created('beside', 'datapoint', 'Beside')] })
	},
	{
		name: 'a new node takes the id the edge starts at',
		mode: 'strict',
		patch: () => ({ upsertNodes: [created('pending', 'transform', 'Pending')] })
	}
];

describe('Analysis answered as changes', () => {
	it('gives after each edit exactly the analysis a whole run gives', () => {
		const engine = testEngine();
		// Handed each version whole: what the held copy, changed by patches, must agree with.
		const whole = testEngine();
		let doc = start;
		engine.setDocument(doc);
		let previous = engine.analyse('strict');
		expect(previous).toEqual(engine.call<Analysis>('analyse', { mode: 'strict' }));
		for (const edit of edits) {
			const before = JSON.stringify(previous);
			const given = edit.patch(doc, engine);
			for (const patch of Array.isArray(given) ? given : [given]) {
				doc = applyPatch(doc, patch);
				engine.applyPatch(patch);
			}
			const analysis = engine.analyse(edit.mode);
			// Soft: every edit whose analysis differs is reported, not only the first.
			expect
				.soft(analysis, edit.name)
				.toEqual(engine.call<Analysis>('analyse', { mode: edit.mode }));
			whole.setDocument(doc);
			expect.soft(analysis, edit.name).toEqual(whole.analyse(edit.mode));
			// The analysis before is left as it was: the views may still show it.
			expect(JSON.stringify(previous), edit.name).toBe(before);
			previous = analysis;
		}
		engine.dispose();
		whole.dispose();
	});

	it('sends after a one-node edit the finding that changed, not the list', () => {
		const engine = testEngine();
		engine.setDocument(start);
		const whole = engine.call<AnswerChanges>('analyseChanges', { mode: 'strict' });
		expect('answer' in whole).toBe(true);
		const field = nodeOf(start, 'datapoint', 30);
		engine.applyPatch({ upsertNodes: [relabel(field, 'Renamed field')] });
		const changes = engine.call<AnswerChanges>('analyseChanges', {
			mode: 'strict',
			since: whole.revision
		});
		if ('answer' in changes) throw new Error('a whole answer came for a one-node edit');
		expect(changes.since).toBe(whole.revision);
		for (const [, , entries] of Object.values(changes.lists)) {
			expect(entries.length).toBeLessThanOrEqual(1);
		}
		expect(JSON.stringify(changes.lists)).toContain('Renamed field');
		const merged = mergeAnswer('answer' in whole ? (whole.answer as Analysis) : null, changes);
		expect(merged).toEqual(engine.call<Analysis>('analyse', { mode: 'strict' }));

		// Nothing changed since: nothing is sent.
		const none = engine.call<AnswerChanges>('analyseChanges', {
			mode: 'strict',
			since: changes.revision
		});
		expect(none).toEqual({
			revision: changes.revision + 1,
			since: changes.revision,
			values: {},
			lists: {}
		});
		engine.dispose();
	});

	it('answers whole when the caller holds another revision, and refuses a bad one', () => {
		const engine = testEngine();
		engine.setDocument(start);
		const first = engine.call<AnswerChanges>('analyseChanges', { mode: 'design' });
		engine.call<AnswerChanges>('analyseChanges', { mode: 'design', since: first.revision });
		// The caller still holds the first revision, which is not the last one answered.
		const stale = engine.call<AnswerChanges>('analyseChanges', {
			mode: 'design',
			since: first.revision
		});
		expect(stale).toEqual({
			revision: first.revision + 2,
			answer: engine.call<Analysis>('analyse', { mode: 'design' })
		});
		// The editor's analysis stays whole after another caller moved the revision on.
		expect(engine.analyse('strict')).toEqual(engine.call('analyse', { mode: 'strict' }));
		expect(() => engine.call('analyseChanges', { since: 'latest' })).toThrow(
			/"since" must be a revision number/
		);
		engine.dispose();
	});

	it('cannot merge changes without the revision they follow', () => {
		expect(() => mergeAnswer(null, { revision: 2, since: 1, values: {}, lists: {} })).toThrow(
			/since revision 1/
		);
	});
});
