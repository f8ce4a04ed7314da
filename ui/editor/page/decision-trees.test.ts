/**
 * Decision trees on the editor page against the real local server and the real engine:
 * generating from the dialog's request, storing, listing with the project, opening and
 * deleting, and what happens without a project or a reachable server.
 */
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { testEngine } from '$engine/testing';
import type { DiagramNode } from '$interfaces/diagram';
import { startDesktopServer, type DesktopServer } from '$interfaces/testing/desktop-server';
import { createProjectClient, type ProjectClient } from '../../projects/client';
import { EditorPage } from './editor-page.svelte';
import { memorySnapshotStore } from './snapshot';

const engine = testEngine();

const node = (id: string, type: string, data: Record<string, unknown>): DiagramNode => ({
	id,
	type,
	position: { x: 0, y: 0 },
	data: data as DiagramNode['data']
});
const diagram = {
	nodes: [
		node('a', 'datapoint', { label: 'Age', source: 'captured', constraints: ['over 18'] }),
		node('tbl', 'table', { label: 'People', columns: [] }),
		node('check', 'transform', { label: 'Eligibility', type: 'validation' }),
		node('alone', 'transform', { label: 'Alone', type: 'workflow' })
	],
	edges: [
		{ id: 'e1', source: 'a', target: 'check', type: 'typed', data: { edgeType: 'flows-to' } },
		{ id: 'e2', source: 'tbl', target: 'check', type: 'typed', data: { edgeType: 'flows-to' } }
	]
};

let server: DesktopServer;
let projects: ProjectClient;
beforeAll(async () => {
	server = await startDesktopServer();
	projects = createProjectClient({
		base: server.url,
		read: (document) => engine.readDocument(document)
	});
});
afterAll(() => server?.stop());

const pages: EditorPage[] = [];
afterEach(() => {
	for (const page of pages.splice(0)) page.leave();
	vi.restoreAllMocks();
});

function harness(localBase = server.url) {
	const toasts: { kind: string; message: string }[] = [];
	const note = (kind: string) => (message: string) => toasts.push({ kind, message });
	let ids = 0;
	const page = new EditorPage({
		engine: () => engine,
		projects,
		snapshots: memorySnapshotStore(),
		desktop: true,
		localBase,
		cloudBase: 'http://127.0.0.1:9',
		replaceAddress: () => {},
		goto: () => {},
		notify: {
			error: note('error'),
			success: note('success'),
			info: note('info'),
			warning: note('warning')
		},
		newId: () => `uuid-${++ids}`,
		now: () => new Date('2025-03-05T10:00:00.000Z')
	});
	pages.push(page);
	return { page, toasts };
}

/** Waits for the list request a project load starts. */
const settled = () => new Promise((resolve) => setTimeout(resolve, 200));

describe('decision trees with a project', () => {
	it('are generated, stored with the server id, listed after a reload, opened, closed and deleted', async () => {
		const project = await server.createProject('Trees', diagram);
		const { page, toasts } = harness();
		await page.loadProject(project.id);
		await settled();
		expect(page.trees.list).toEqual([]);

		page.askDecisionTree('check');
		expect(page.trees.dialogTransform?.id).toBe('check');
		const trace = page.trees.trace(10)!;
		expect(trace.summary).toBe('3 nodes (1 datapoint, 1 table, 1 transform), 2 edges, depth 1');
		expect(trace.startPoints.map((p) => p.nodeId)).toEqual(['a', 'tbl']);

		await page.trees.generate({
			name: 'Who may apply',
			description: '',
			depth: 10,
			startPointNodeId: 'tbl'
		});
		expect(page.trees.dialogFor).toBeNull();
		expect(page.generatingTree).toBe(false);
		const shown = page.trees.shown!;
		expect(shown.id).not.toMatch(/^dt-/);
		expect(shown).toMatchObject({
			projectId: project.id,
			name: 'Who may apply',
			rootNodeId: 'dt-node-1',
			generatedFrom: {
				nodeId: 'check',
				nodeLabel: 'Eligibility',
				nodeType: 'transform',
				traceDepth: 1,
				startPointNodeId: 'tbl'
			},
			createdAt: '2025-03-05T10:00:00.000Z'
		});
		expect(shown.description).toBeUndefined();
		expect(shown.nodes.map((n) => n.label)).toEqual([
			'People',
			'Age',
			'Age Invalid',
			'Eligibility',
			'Complete'
		]);
		expect(page.trees.list.map((t) => [t.id, t.nodeCount, t.edgeCount])).toEqual([
			[shown.id, 5, 4]
		]);
		expect(toasts).toContainEqual({
			kind: 'success',
			message: 'Generated "Who may apply" with 5 nodes'
		});
		expect(page.trees.layout?.nodes[shown.rootNodeId]).toBeDefined();

		// Another page loading the project lists the stored tree and reads it whole.
		const other = harness().page;
		await other.loadProject(project.id);
		await settled();
		expect(other.trees.list).toMatchObject([
			{
				id: shown.id,
				name: 'Who may apply',
				generatedFromNodeLabel: 'Eligibility',
				nodeCount: 5,
				edgeCount: 4
			}
		]);
		await other.trees.openTree(shown.id);
		// The server keeps its own times.
		expect(other.trees.shown).toEqual({
			...shown,
			createdAt: expect.any(String),
			updatedAt: expect.any(String)
		});
		await other.trees.openTree(shown.id);
		expect(other.trees.shown).toBeNull();

		await page.trees.deleteTree(shown.id);
		expect(page.trees.list).toEqual([]);
		expect(page.trees.shown).toBeNull();
		expect(toasts).toContainEqual({ kind: 'success', message: 'Decision tree deleted' });
		const gone = await server.request(`/api/projects/${project.id}/decision-trees/${shown.id}`);
		expect(gone.status).toBe(404);
	});

	it('a transform with no inputs gives start, its action, Complete and Error; a description is kept', async () => {
		const project = await server.createProject('Alone', diagram);
		const { page } = harness();
		await page.loadProject(project.id);
		page.askDecisionTree('alone');
		const trace = page.trees.trace(10)!;
		expect(trace.startPoints).toEqual([
			{ nodeId: 'alone', nodeLabel: 'Alone', nodeType: 'transform', reason: 'no-incoming' }
		]);
		await page.trees.generate({
			name: 'Solo',
			description: 'Just one',
			depth: 10,
			startPointNodeId: 'alone'
		});
		const shown = page.trees.shown!;
		expect(shown.description).toBe('Just one');
		expect(shown.nodes.map((n) => n.label)).toEqual(['Alone', 'Alone', 'Complete', 'Error']);
		expect(shown.edges).toHaveLength(3);
	});
});

describe('decision trees without the server', () => {
	it('keep their local id when the server cannot be reached, and cannot be reopened once closed', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const { page, toasts } = harness('http://127.0.0.1:9');
		page.open(diagram, { name: 'Offline', id: 'p-offline' });
		page.askDecisionTree('check');
		await page.trees.generate({ name: 'Local', description: '', depth: 1 });
		const shown = page.trees.shown!;
		expect(shown.id).toBe('dt-uuid-1');
		expect(page.trees.list.map((t) => t.id)).toEqual(['dt-uuid-1']);
		page.trees.closeTree();
		await page.trees.openTree('dt-uuid-1');
		expect(page.trees.shown).toBeNull();
		expect(toasts).toContainEqual({ kind: 'error', message: 'Could not load full tree data' });
		// A failed delete still takes it off the list.
		await page.trees.deleteTree('dt-uuid-1');
		expect(page.trees.list).toEqual([]);
	});

	it('without a project the tree lives in memory only; no start point gives a start labelled Start', async () => {
		const { page } = harness('http://127.0.0.1:9');
		page.open(diagram, { name: 'Scratch', id: null });
		page.askDecisionTree('check');
		await page.trees.generate({ name: 'Scratch tree', description: '', depth: 3 });
		expect(page.trees.shown).toMatchObject({ id: 'dt-uuid-1', projectId: '' });
		expect(page.trees.shown!.nodes[0]).toMatchObject({ type: 'start', label: 'Start' });
	});

	it('asks only for transforms; Escape closes the dialog first, then the tree', async () => {
		const { page } = harness('http://127.0.0.1:9');
		page.open(diagram, { name: 'Keys', id: null });
		page.askDecisionTree('a');
		expect(page.trees.dialogFor).toBeNull();
		page.askDecisionTree('check');
		await page.trees.generate({ name: 'T', description: '', depth: 1 });
		page.askDecisionTree('check');
		page.escape();
		expect(page.trees.dialogFor).toBeNull();
		expect(page.trees.shown).not.toBeNull();
		page.escape();
		expect(page.trees.shown).toBeNull();
	});
});
