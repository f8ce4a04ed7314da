import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { testEngine } from '$engine/testing';
import type { DiagramDocument, DiagramNode } from '$interfaces/diagram';
import { startDesktopServer, type DesktopServer } from '$interfaces/testing/desktop-server';
import { sendJson, startTestServer } from '$interfaces/testing/http-server';
import { createProjectClient, parseCanvasState, type ProjectClient } from '../../projects/client';
import {
	EditorPage,
	type EditorPageOptions,
	type LivePreviewHooks,
	type SaveMemory
} from './editor-page.svelte';
import { contentFingerprint } from './fingerprint';
import { memorySnapshotStore, type CanvasSnapshot } from './snapshot';
import { KEEPS_CHANGING, SAVE_ATTEMPTS } from './conflicts';
import { NEWER_ON_SERVER } from './server-autosave';
import { checkForUpdate } from './update-check';

const engine = testEngine();

const point = (id: string, label: string, extra: Partial<DiagramNode> = {}): DiagramNode => ({
	id,
	type: 'datapoint',
	position: { x: 0, y: 0 },
	data: { label, type: 'string', source: 'captured' },
	...extra
});

interface Harness {
	page: EditorPage;
	snapshots: ReturnType<typeof memorySnapshotStore>;
	memory: SaveMemory;
	toasts: { kind: string; message: string }[];
	gotos: string[];
	addresses: string[];
}

const unusedProjects: ProjectClient = {
	listProjects: async () => [],
	getProject: async () => {
		throw new Error('Project not found');
	},
	createProject: async () => {
		throw new Error('no server in this test');
	},
	updateProject: async () => {
		throw new Error('no server in this test');
	},
	deleteProject: async () => {}
};

/** Pages of the current test: left at its end, so no timer of theirs outlives it. */
const pages: EditorPage[] = [];

function harness(options: Partial<EditorPageOptions> = {}, snapshot?: CanvasSnapshot): Harness {
	const snapshots = memorySnapshotStore(snapshot);
	const memory: SaveMemory = { lastFingerprint: '', serverTime: null };
	const toasts: Harness['toasts'] = [];
	const gotos: string[] = [];
	const addresses: string[] = [];
	const note = (kind: string) => (message: string) => toasts.push({ kind, message });
	const page = new EditorPage({
		engine: () => engine,
		projects: unusedProjects,
		snapshots,
		desktop: false,
		localBase: 'http://127.0.0.1:9',
		cloudBase: 'http://127.0.0.1:9',
		replaceAddress: (url) => addresses.push(url.href),
		goto: (path) => gotos.push(path),
		notify: {
			error: note('error'),
			success: note('success'),
			info: note('info'),
			warning: note('warning')
		},
		memory,
		...options
	});
	pages.push(page);
	return { page, snapshots, memory, toasts, gotos, addresses };
}

const editorAt = (query = '') => new URL(`http://127.0.0.1:4173/editor${query}`);

beforeEach(() => {
	vi.spyOn(console, 'log').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	vi.spyOn(console, 'time').mockImplementation(() => {});
	vi.spyOn(console, 'timeEnd').mockImplementation(() => {});
});
afterEach(() => {
	for (const page of pages.splice(0)) page.leave();
	vi.useRealTimers();
	vi.restoreAllMocks();
});

describe('autosave', () => {
	beforeEach(() => {
		vi.useFakeTimers();
	});

	it('writes once, 3 s after the last of two changes 1 s apart', async () => {
		const { page, snapshots } = harness();
		await page.start(editorAt());
		page.addNode(point('a', 'A'));
		await vi.advanceTimersByTimeAsync(1000);
		page.addNode(point('b', 'B'));
		await vi.advanceTimersByTimeAsync(2999);
		expect(snapshots.writes).toBe(0);
		await vi.advanceTimersByTimeAsync(1);
		expect(snapshots.writes).toBe(1);
		expect(snapshots.value).toMatchObject({
			nodes: [{ id: 'a' }, { id: 'b' }],
			edges: [],
			screens: [],
			subviews: [],
			hiddenNodeTypes: [],
			projectName: 'Untitled Project',
			editorMode: 'design',
			currentProjectId: null
		});
		expect(snapshots.value?.lastSaved).toMatch(/^\d{4}-\d{2}-\d{2}T/);
		await vi.advanceTimersByTimeAsync(10_000);
		expect(snapshots.writes).toBe(1);
	});

	it('skips content that did not change: a mode switch, or a change undone before the pause', async () => {
		const saved: CanvasSnapshot = {
			nodes: [point('a', 'A')],
			edges: [],
			screens: [],
			subviews: [],
			projectName: 'Shop',
			editorMode: 'design',
			currentProjectId: null
		};
		const { page, snapshots } = harness({}, saved);
		await page.start(editorAt());
		expect(page.projectName).toBe('Shop');

		page.toggleEditorMode();
		expect(page.editorMode).toBe('strict');
		await vi.advanceTimersByTimeAsync(5000);
		expect(snapshots.writes).toBe(0);

		page.setProjectName('Shop!');
		page.setProjectName('Shop');
		await vi.advanceTimersByTimeAsync(5000);
		expect(snapshots.writes).toBe(0);

		// A real change takes the mode along.
		page.moveNode('a', { x: 10, y: 20 });
		await vi.advanceTimersByTimeAsync(3000);
		expect(snapshots.writes).toBe(1);
		expect(snapshots.value).toMatchObject({ editorMode: 'strict', projectName: 'Shop' });
	});

	it('writes a restored diagram with hidden kinds once more', async () => {
		const { page, snapshots } = harness(
			{},
			{ nodes: [point('a', 'A')], edges: [], hiddenNodeTypes: ['image'], projectName: 'P' }
		);
		await page.start(editorAt());
		page.toggleEditorMode();
		await vi.advanceTimersByTimeAsync(3000);
		expect(snapshots.writes).toBe(1);
		expect(snapshots.value?.hiddenNodeTypes).toEqual(['image']);
	});

	it('schedules nothing before the page is ready or while the live preview applies changes', async () => {
		let hooks: LivePreviewHooks | undefined;
		const { page, snapshots } = harness(
			{
				live: { start: (_id, given) => (hooks = given), stop: () => {} }
			},
			{ nodes: [], edges: [], projectName: 'Live', currentProjectId: 'p1' }
		);
		page.addNode(point('early', 'Early'));
		await vi.advanceTimersByTimeAsync(5000);
		expect(snapshots.writes).toBe(0);

		await page.start(editorAt());
		expect(hooks).toBeDefined();
		hooks!.applying(() => hooks!.apply({ upsertNodes: [point('x', 'From MCP')] }));
		await vi.advanceTimersByTimeAsync(5000);
		expect(snapshots.writes).toBe(0);
		expect(page.nodes.map((n) => n.id)).toEqual(['x']);
	});

	it('retries a failed snapshot write on the next change', async () => {
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { page, snapshots } = harness();
		await page.start(editorAt());
		const write = snapshots.write;
		snapshots.write = async () => {
			throw new Error('quota exceeded');
		};
		page.addNode(point('a', 'A'));
		await vi.advanceTimersByTimeAsync(3000);
		expect(errors).toHaveBeenCalledWith('[Pelorant] Auto-save failed:', expect.any(Error));

		snapshots.write = write;
		page.setProjectName('Retry');
		await vi.advanceTimersByTimeAsync(3000);
		expect(snapshots.writes).toBe(1);
		expect(snapshots.value?.nodes).toHaveLength(1);
	});
});

describe('page start', () => {
	it('restores the snapshot: document normalised, project id, mode, live preview', async () => {
		const started: string[] = [];
		const { page, memory } = harness(
			{ live: { start: (id) => started.push(id), stop: () => {} } },
			{
				nodes: [point('a', 'A')],
				edges: [{ id: 'e', source: 'a', target: 'a', type: 'default' }],
				projectName: 'Kept',
				editorMode: 'strict',
				currentProjectId: 'p-7',
				backgroundImage: { url: 'http://x/bg.png', width: 10, height: 20, opacity: 0.5 }
			}
		);
		await page.start(editorAt());
		expect(page.ready).toBe(true);
		expect(page.currentProjectId).toBe('p-7');
		expect(page.editorMode).toBe('strict');
		expect(page.nodes.map((n) => n.type)).toEqual(['image', 'datapoint']);
		expect(page.edges[0]).toMatchObject({ type: 'typed', data: { edgeType: 'default' } });
		expect(started).toEqual(['p-7']);
		expect(memory.lastFingerprint).toBe(
			contentFingerprint({
				nodes: page.nodes,
				edges: page.edges,
				screens: [],
				subviews: [],
				projectName: 'Kept'
			})
		);
	});

	it('opens a working copy with damaged records, warns once and writes the set-aside ones back', async () => {
		const unusable = { label: 'no id', kept: [1, { deep: true }] };
		const { page, snapshots, toasts } = harness(
			{},
			{
				nodes: [
					point('a', 'A'),
					{ id: 'typeless', position: null, data: { label: 'T' } } as unknown as DiagramNode,
					unusable as unknown as DiagramNode
				],
				edges: [],
				projectName: 'Damaged'
			}
		);
		await page.start(editorAt());
		expect(page.nodes.map((n) => [n.id, n.type, n.position])).toEqual([
			['a', 'datapoint', { x: 0, y: 0 }],
			['typeless', 'datapoint', { x: 0, y: 0 }]
		]);
		expect(toasts).toEqual([
			{
				kind: 'warning',
				message:
					'This diagram had damaged records: 1 record repaired, 1 record set aside (kept unchanged, not shown).'
			}
		]);
		page.addNode(point('b', 'B'));
		await page.autosave();
		expect(snapshots.value?.nodes.map((n) => JSON.stringify(n))).toEqual([
			JSON.stringify(page.nodes[0]),
			JSON.stringify(page.nodes[1]),
			JSON.stringify(unusable),
			JSON.stringify(page.nodes[2])
		]);
	});

	it('keeps an unreadable working copy aside instead of saving an empty canvas over it', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const unreadable = { nodes: { a: point('a', 'A') }, edges: [], projectName: 'Broken' };
		const { page, snapshots, toasts } = harness(
			{ now: () => new Date('2026-03-04T05:06:07.000Z') },
			unreadable as unknown as CanvasSnapshot
		);
		await page.start(editorAt());
		expect(page.ready).toBe(true);
		expect(page.nodes).toEqual([]);
		const key = 'pelorant-canvas-state-unreadable-2026-03-04T05:06:07.000Z';
		expect([...snapshots.aside]).toEqual([[key, unreadable]]);
		expect(toasts).toEqual([
			{
				kind: 'warning',
				message: `The working copy could not be read (nodes must be a list, not an object). It was kept as "${key}"; an empty canvas was opened instead.`
			}
		]);
		// The next autosave writes the new canvas and leaves the kept copy alone.
		page.addNode(point('b', 'B'));
		await page.autosave();
		expect(snapshots.value?.nodes.map((n) => n.id)).toEqual(['b']);
		expect(snapshots.aside.get(key)).toEqual(unreadable);
	});

	it('falls back to the snapshot when the project in the address cannot be loaded', async () => {
		const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
		// A snapshot of a stored project, unchanged since: nothing to ask about.
		const content = { nodes: [point('a', 'A')], edges: [], projectName: 'Fallback' };
		const { page, addresses } = harness(
			{},
			{ ...content, currentProjectId: 'p-1', savedFingerprint: contentFingerprint(content) }
		);
		await page.start(editorAt('?project=missing'));
		expect(errors).toHaveBeenCalledWith('Failed to load project from URL:', expect.any(Error));
		expect(page.projectName).toBe('Fallback');
		expect(page.ready).toBe(true);
		expect(page.loading).toBe(false);
		expect(addresses).toEqual([]);
	});

	it('warns about images on temporary blob: addresses', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const { page } = harness(
			{},
			{
				nodes: [
					{
						id: 'i1',
						type: 'image',
						position: { x: 0, y: 0 },
						data: { url: 'blob:x/1', width: 1, height: 1, label: 'Sketch' }
					},
					{
						id: 'i2',
						type: 'image',
						position: { x: 0, y: 0 },
						data: { url: 'blob:x/2', width: 1, height: 1 }
					},
					{
						id: 'i3',
						type: 'image',
						position: { x: 0, y: 0 },
						data: { url: 'http://x/3', width: 1, height: 1 }
					}
				],
				edges: [],
				screens: [{ id: 's', name: 'Home', imageUrl: 'blob:x/3', regions: [] }]
			}
		);
		await page.start(editorAt());
		expect(warn).toHaveBeenCalledWith(
			'[Pelorant] 3 item(s) use temporary blob: URLs that may need re-attaching:',
			['node "Sketch"', 'node "i2"', 'screen "Home"']
		);
	});

	it('reads the properties panel flag and writes it on toggle', async () => {
		const stored = new Map([['pelorant-right-panel-collapsed', 'true']]);
		const storage = {
			getItem: (key: string) => stored.get(key) ?? null,
			setItem: (key: string, value: string) => void stored.set(key, value),
			removeItem: (key: string) => void stored.delete(key)
		};
		const { page } = harness({ storage });
		await page.start(editorAt());
		expect(page.panelCollapsed).toBe(true);
		page.togglePanelCollapsed();
		expect(stored.get('pelorant-right-panel-collapsed')).toBe('false');
	});

	it('handles "shadowunshadow" while shown and stops listening when left', async () => {
		const events = new EventTarget();
		const { page } = harness(
			{ events },
			{
				nodes: [point('a', 'A'), { ...point('t', 'T'), type: 'transform' }],
				edges: [
					{
						id: 'e1',
						source: 'a',
						target: 't',
						type: 'typed',
						data: { edgeType: 'flows-to', shadowed: true, shadowPosition: { x: 1, y: 2 } }
					}
				]
			}
		);
		await page.start(editorAt());
		events.dispatchEvent(new CustomEvent('shadowclick', { detail: { sourceTransformId: 't' } }));
		expect(page.selectedNodeId).toBe('t');
		events.dispatchEvent(new CustomEvent('shadowunshadow', { detail: { edgeId: 'e1' } }));
		expect(page.edges[0]?.data).toEqual({ edgeType: 'flows-to' });

		page.leave();
		page.selectNode(null);
		events.dispatchEvent(new CustomEvent('shadowclick', { detail: { sourceTransformId: 't' } }));
		expect(page.selectedNodeId).toBeNull();
	});
});

describe('unsaved work is never dropped unasked', () => {
	const unsaved: CanvasSnapshot = {
		nodes: [point('a', 'Imported')],
		edges: [],
		projectName: 'From a file',
		currentProjectId: null
	};

	/** Projects that open as "Other" with one node, noting every id asked for. */
	const opening = (opened: string[]): ProjectClient => ({
		...unusedProjects,
		getProject: async (id) => {
			opened.push(id);
			return {
				id,
				name: 'Other',
				updated_at: '2025-01-01T00:00:00.000Z',
				canvas_state: { nodes: [point('o', 'O')], edges: [] }
			};
		}
	});

	it("the editor's New Project asks; Cancel keeps the diagram, Discard empties it", async () => {
		const { page } = harness({}, structuredClone(unsaved));
		await page.start(editorAt());
		expect(page.hasUnsavedWork()).toBe(true);

		page.newProject();
		expect(page.confirmation).toMatchObject({
			title: 'Discard unsaved changes?',
			message: '"From a file" has changes that are not saved in a project. Save them first?',
			confirmLabel: 'Save',
			alternate: { label: 'Discard', variant: 'danger' }
		});
		page.cancelConfirmation();
		expect(page.confirmation).toBeNull();
		expect(page.nodes.map((n) => n.id)).toEqual(['a']);

		page.newProject();
		page.chooseAlternate();
		expect(page.nodes).toEqual([]);
		expect(page.projectName).toBe('Untitled Project');
		// An empty diagram has nothing to lose.
		page.newProject();
		expect(page.confirmation).toBeNull();
	});

	it('a project from the list waits for the answer too', async () => {
		const opened: string[] = [];
		const { page } = harness({ projects: opening(opened) }, structuredClone(unsaved));
		await page.start(editorAt());
		await page.loadProject('p-2');
		expect(opened).toEqual([]);
		expect(page.confirmation?.title).toBe('Discard unsaved changes?');
		page.chooseAlternate();
		await vi.waitFor(() => expect(page.currentProjectId).toBe('p-2'));
		expect(opened).toEqual(['p-2']);
		// What was loaded is stored: the next change away from it asks nothing.
		expect(page.hasUnsavedWork()).toBe(false);
	});

	it('"new" in the address starts an empty project, asking first when the snapshot holds unsaved work', async () => {
		const saved = { nodes: [point('a', 'A')], edges: [], projectName: 'Shop' };
		const stored = harness(
			{},
			{ ...saved, currentProjectId: 'p-1', savedFingerprint: contentFingerprint(saved) }
		);
		await stored.page.start(editorAt('?new'));
		expect(stored.page.confirmation).toBeNull();
		expect(stored.page.nodes).toEqual([]);
		expect(stored.page.currentProjectId).toBeNull();
		expect(stored.gotos).toEqual(['/editor']);
		await vi.waitFor(() => expect(stored.snapshots.value).toBeUndefined());

		const { page, gotos, snapshots } = harness({}, structuredClone(unsaved));
		await page.start(editorAt('?new'));
		expect(page.ready).toBe(true);
		expect(page.nodes.map((n) => n.id)).toEqual(['a']);
		expect(page.confirmation?.title).toBe('Discard unsaved changes?');
		page.cancelConfirmation();
		expect(page.nodes.map((n) => n.id)).toEqual(['a']);
		expect(gotos).toEqual([]);
		expect(snapshots.value?.nodes).toHaveLength(1);
	});

	it('a project named in the address waits while the snapshot holds unsaved work', async () => {
		const opened: string[] = [];
		const { page } = harness(
			{ projects: opening(opened) },
			// A stored project with changes the project does not have.
			{ ...structuredClone(unsaved), currentProjectId: 'p-1', savedFingerprint: 'older' }
		);
		await page.start(editorAt('?project=p-2'));
		expect(opened).toEqual([]);
		expect(page.projectName).toBe('From a file');
		expect(page.confirmation?.title).toBe('Discard unsaved changes?');
		page.chooseAlternate();
		await vi.waitFor(() => expect(page.projectName).toBe('Other'));
		expect(opened).toEqual(['p-2']);
	});

	it('the question closes before its answer runs', async () => {
		const { page } = harness();
		const seen: unknown[] = [];
		const ask = () =>
			page.confirm({
				title: 'Q',
				message: '',
				confirmLabel: 'Yes',
				confirmVariant: 'default',
				onConfirm: () => seen.push(['confirm', page.confirmation]),
				alternate: {
					label: 'Other',
					variant: 'danger',
					onChoose: () => seen.push(['alternate', page.confirmation])
				},
				onCancel: () => seen.push(['cancel', page.confirmation])
			});
		ask();
		page.acceptConfirmation();
		ask();
		page.chooseAlternate();
		ask();
		page.cancelConfirmation();
		expect(seen).toEqual([
			['confirm', null],
			['alternate', null],
			['cancel', null]
		]);
	});
});

describe('editing', () => {
	const fixture: CanvasSnapshot = {
		nodes: [
			point('dp', 'Email'),
			{
				id: 'cmp',
				type: 'component',
				position: { x: 0, y: 0 },
				data: { label: 'Form', captures: ['dp'] }
			},
			{
				id: 'scr',
				type: 'screen',
				position: { x: 0, y: 0 },
				data: { label: 'Home', screenId: 's1', regionCount: 1, elementCount: 1 }
			},
			{ id: 'tbl', type: 'table', position: { x: 0, y: 0 }, data: { label: 'Users', columns: [] } },
			{ ...point('ret', 'email'), data: { label: 'email', type: 'string', source: 'retrieved' } }
		],
		edges: [
			{ id: 'e1', source: 'dp', target: 'cmp', type: 'typed', data: { edgeType: 'flows-to' } },
			{ id: 'e2', source: 'cmp', target: 'scr', type: 'typed', data: { edgeType: 'flows-to' } }
		],
		screens: [
			{
				id: 's1',
				name: 'Home',
				imageUrl: '',
				regions: [
					{
						id: 'r1',
						label: 'Form',
						position: { x: 0, y: 0 },
						size: { width: 5, height: 5 },
						elementIds: ['cmp'],
						componentNodeId: 'cmp'
					}
				]
			}
		],
		subviews: [
			{
				id: 'v1',
				name: 'View',
				nodePositions: [
					{ nodeId: 'cmp', x: 1, y: 1 },
					{ nodeId: 'dp', x: 2, y: 2 }
				]
			}
		]
	};

	async function opened() {
		const h = harness({}, structuredClone(fixture));
		await h.page.start(editorAt());
		return h;
	}

	describe('screens and regions', () => {
		const region = (id: string, elementIds: string[], x = 50) => ({
			id,
			position: { x, y: 50 },
			size: { width: 8, height: 5 },
			elementIds
		});

		it('a screen made of an image opens, with nothing selected, and its node counts nothing yet', async () => {
			const { page } = await opened();
			page.selectNode('dp');
			const id = page.screenOps.createFromImage({
				url: 'http://localhost:3456/api/images/a.png',
				width: 640,
				height: 480,
				name: 'Plan',
				filename: 'plan.png'
			});
			expect(page.openScreenId).toBe(id);
			expect(page.selectedNode).toBeNull();
			expect(page.screens.at(-1)).toMatchObject({
				name: 'Plan',
				imageFilename: 'plan.png',
				regions: []
			});
			expect(page.nodes.find((n) => n.data.screenId === id)?.data).toMatchObject({
				label: 'Plan',
				regionCount: 0,
				elementCount: 0
			});
		});

		it('promotes a region into a wired component and takes it back in one undo', async () => {
			const { page } = await opened();
			page.openScreen('s1');
			const r1 = page.screens[0]!.regions![0]!;
			page.screenOps.updateRegions([r1, region('r2', ['dp', 'ret'])]);
			const steps = page.history.size;
			page.screenOps.promoteRegion('r2');
			const componentId = page.screens[0]!.regions![1]!.componentNodeId!;
			const component = page.nodes.find((n) => n.id === componentId)!;
			expect(component.data).toMatchObject({
				label: 'Promoted Region',
				captures: ['dp'],
				displays: ['ret']
			});
			const wired = page.edges.filter((e) => e.source === componentId || e.target === componentId);
			expect(wired.map((e) => [e.source, e.target])).toEqual([
				[componentId, 'dp'],
				['ret', componentId]
			]);
			page.screenOps.setRegionLabel('r2', 'Checkout');
			expect(page.nodes.find((n) => n.id === componentId)?.data.label).toBe('Checkout');
			page.undo();
			page.undo();
			expect(page.history.size).toBe(steps);
			expect(page.nodes.some((n) => n.id === componentId)).toBe(false);
			expect(page.screens[0]!.regions![1]!.componentNodeId).toBeUndefined();
		});

		it.each([
			['a cloud store image is released', 'https://abc.public.blob.store.com/a.png', 1],
			['a local server image is not', 'http://localhost:3456/api/images/a.png', 0]
		])('deleting a screen: %s', async (_name, imageUrl, releases) => {
			const requests: unknown[] = [];
			const origin = await startTestServer((request, response) => {
				requests.push({ path: request.path, body: request.body });
				sendJson(response, 200, {});
			});
			try {
				const h = harness({ pageOrigin: origin.url }, structuredClone(fixture));
				await h.page.start(editorAt());
				h.page.change({ upsertScreens: [{ ...h.page.screens[0]!, imageUrl }] });
				h.page.deleteScreen('s1');
				expect(h.page.screens).toEqual([]);
				await new Promise((resolve) => setTimeout(resolve, 100));
				expect(requests).toEqual(
					releases ? [{ path: '/api/blob/delete', body: { url: imageUrl } }] : []
				);
			} finally {
				await origin.close();
			}
		});

		it('taken images become image nodes placed apart, or screens of which a single one opens', async () => {
			const { page } = await opened();
			const image = (name: string) => ({
				url: `http://localhost:3456/api/images/${name}.png`,
				width: 640,
				height: 480,
				name,
				filename: `${name}.png`
			});
			page.addImageNodes([image('a'), image('b')]);
			const added = page.nodes.filter((n) => n.type === 'image');
			expect(added.map((n) => [n.position, n.data.label, n.data.opacity])).toEqual([
				[{ x: 50, y: 50 }, 'a', 0.8],
				[{ x: 80, y: 80 }, 'b', 0.8]
			]);
			expect(page.history.size).toBe(1);

			page.screensFromImages([image('one'), image('two')]);
			expect(page.openScreenId).toBeNull();
			page.screensFromImages([image('three')]);
			expect(page.screens.at(-1)).toMatchObject({ name: 'three', imageFilename: 'three.png' });
			expect(page.openScreenId).toBe(page.screens.at(-1)!.id);
		});

		it('a node created for a region is listed there and remembers the screen', async () => {
			const { page } = await opened();
			page.openScreen('s1');
			const id = page.screenOps.createAndPlace('component', { label: 'Button' }, 'r1')!;
			expect(page.nodes.find((n) => n.id === id)?.data).toEqual({
				label: 'Button',
				createdFromScreenId: 's1'
			});
			expect(page.screens[0]!.regions![0]!.elementIds).toEqual(['cmp', id]);
			page.screenOps.addNodeToRegion(id, 'r1');
			expect(page.screens[0]!.regions![0]!.elementIds).toEqual(['cmp', id]);
		});

		it('moves of one region in quick succession are one step', async () => {
			let now = 1_000;
			const h = harness({ now: () => new Date(now) }, structuredClone(fixture));
			await h.page.start(editorAt());
			const page = h.page;
			page.openScreen('s1');
			const r1 = page.screens[0]!.regions![0]!;
			for (const x of [10, 20, 30]) {
				now += 100;
				page.screenOps.updateRegions([{ ...r1, position: { x, y: 0 } }], 'region-move:r1');
			}
			expect(page.history.size).toBe(1);
			page.undo();
			expect(page.screens[0]!.regions![0]!.position).toEqual({ x: 0, y: 0 });
		});
	});

	describe('node commands', () => {
		it('duplicates the selected node again and again, each copy selected', async () => {
			const { page } = await opened();
			page.selectNode('dp');
			page.duplicateSelectedNode();
			page.duplicateSelectedNode();
			const copies = page.nodes.slice(-2);
			expect(copies.map((n) => [n.type, n.data.label, n.position])).toEqual([
				['datapoint', 'Email (2)', { x: 40, y: 40 }],
				['datapoint', 'Email (3)', { x: 80, y: 80 }]
			]);
			expect(page.selectedNodeId).toBe(copies[1]?.id);
			page.selectNode('scr');
			page.duplicateSelectedNode();
			expect(page.nodes).toHaveLength(fixture.nodes.length + 2);
		});

		it('deletes the selected screen node with its screen, edges and subview entries', async () => {
			const { page } = await opened();
			page.openScreen('s1');
			page.closeScreen();
			page.selectNode('scr');
			page.deleteSelectedNode();
			expect(page.nodes.map((n) => n.id)).not.toContain('scr');
			expect(page.screens).toEqual([]);
			expect(page.edges.map((e) => e.id)).toEqual(['e1']);
			expect(page.selectedNodeId).toBeNull();
			page.deleteSelectedNode();
			expect(page.nodes).toHaveLength(fixture.nodes.length - 1);
			page.selectNode('cmp');
			page.deleteSelectedNode();
			expect(page.edges).toEqual([]);
			expect(page.subviews[0]?.nodePositions.map((p) => p.nodeId)).toEqual(['dp']);
		});

		it('opens the node menu on stored nodes but screens and images, never in layout mode', async () => {
			const { page } = await opened();
			page.openContextMenu('scr', 5, 5);
			page.openContextMenu('nope', 5, 5);
			expect(page.contextMenu).toBeNull();
			page.openContextMenu('tbl', 5, 6);
			expect(page.contextMenu).toEqual({ nodeId: 'tbl', x: 5, y: 6 });
			expect(page.selectedNodeId).toBe('tbl');
			page.closeContextMenu();
			page.toggleLayoutMode();
			page.openContextMenu('tbl', 5, 6);
			expect(page.contextMenu).toBeNull();
		});

		it('adds the shortcut nodes at palette places, none in layout mode', async () => {
			const { page } = await opened();
			page.addShortcutNode('d');
			page.addShortcutNode('c');
			page.addShortcutNode('t');
			expect(page.nodes.slice(-3).map((n) => [n.type, n.data.label, n.data.type ?? null])).toEqual([
				['datapoint', 'New string', 'string'],
				['component', 'New Component', null],
				['transform', 'New formula', 'formula']
			]);
			page.toggleLayoutMode();
			page.addShortcutNode('d');
			expect(page.nodes).toHaveLength(fixture.nodes.length + 3);
		});

		it('switches the trace only with a selected node', async () => {
			const { page } = await opened();
			page.toggleTrace();
			expect(page.traceOpen).toBe(false);
			page.selectNode('dp');
			page.toggleTrace();
			expect(page.traceOpen).toBe(true);
		});

		it('closes one thing per Escape: menu, question panel, subview, screen, then the selection', async () => {
			const { page } = await opened();
			page.openScreen('s1');
			page.openSubview('v1');
			page.openScreen('s1');
			page.openProjectList();
			page.openContextMenu('dp', 1, 1);
			page.questionPanelOpen = true;
			const open = () => ({
				menu: page.contextMenu !== null,
				question: page.questionPanelOpen,
				screen: page.openScreenId,
				selected: page.selectedNodeId,
				list: page.projectListOpen
			});
			const seen = [open()];
			for (let i = 0; i < 4; i++) {
				page.escape();
				seen.push(open());
			}
			expect(seen).toEqual([
				{ menu: true, question: true, screen: 's1', selected: 'dp', list: true },
				{ menu: false, question: true, screen: 's1', selected: 'dp', list: true },
				{ menu: false, question: false, screen: 's1', selected: 'dp', list: true },
				{ menu: false, question: false, screen: null, selected: 'dp', list: true },
				{ menu: false, question: false, screen: null, selected: null, list: false }
			]);
			page.openSubview('v1');
			page.escape();
			expect(page.openSubviewId).toBeNull();
		});
	});

	describe('filters', () => {
		it('hides a kind in the saved document, one undo step, positions untouched', async () => {
			const { page } = await opened();
			const positions = page.nodes.map((node) => node.position);
			page.filters.toggleKind('table');
			expect(page.document.hiddenNodeTypes).toEqual(['table']);
			expect(page.nodes.filter((node) => node.hidden).map((node) => node.id)).toEqual(['tbl']);
			expect(page.nodes.map((node) => node.position)).toEqual(positions);
			page.undo();
			expect(page.document.hiddenNodeTypes).toEqual([]);
			expect(page.nodes.some((node) => node.hidden)).toBe(false);
			page.filters.toggleKind('table');
			page.filters.toggleKind('datapoint');
			page.filters.showAllKinds();
			expect(page.nodes.some((node) => node.hidden)).toBe(false);
		});

		it('a table added while Tables are hidden shows until the filters next change', async () => {
			const { page } = await opened();
			page.filters.toggleKind('table');
			page.addNode({ id: 'tbl2', type: 'table', position: { x: 0, y: 0 }, data: { label: 'T' } });
			expect(page.nodes.find((node) => node.id === 'tbl2')?.hidden).toBeUndefined();
			page.filters.toggleKind('actor');
			expect(page.nodes.find((node) => node.id === 'tbl2')?.hidden).toBe(true);
		});

		it('the screen filter follows new edges while it is on', async () => {
			const { page } = await opened();
			page.filters.toggleScreen('s1');
			expect(page.filters.screenFilter.mode).toBe('dim');
			const dimmed = () =>
				page.nodes.filter((node) => node.class === 'dimmed').map((node) => node.id);
			expect(dimmed()).toEqual(['tbl', 'ret']);
			page.connect({ source: 'ret', target: 'tbl' });
			page.removeEdges(['e1']);
			expect(dimmed()).toEqual(['dp', 'tbl', 'ret']);
			// The edge and what the filter made of it are one step.
			page.undo();
			expect(page.edges.map((e) => e.id)).toContain('e1');
			expect(dimmed()).toEqual(['tbl', 'ret']);
			page.redo();
			expect(dimmed()).toEqual(['dp', 'tbl', 'ret']);
			page.filters.switchMode('dim');
			expect(dimmed()).toEqual([]);
		});
	});

	describe('the open subview', () => {
		it('renames, describes, moves and removes its nodes, never the main ones', async () => {
			const { page } = await opened();
			const main = JSON.stringify(page.nodes);
			page.subview.rename('Sign');
			expect(page.subviews[0]?.name).toBe('View');
			page.openSubview('v1');
			page.subview.rename('Sign');
			page.subview.rename('Signup');
			page.subview.describe('How a signup flows');
			page.subview.setPositions([
				{ nodeId: 'cmp', x: 50, y: 60 },
				{ nodeId: 'dp', x: 2, y: 2 }
			]);
			expect(page.subviews[0]).toEqual({
				id: 'v1',
				name: 'Signup',
				description: 'How a signup flows',
				nodePositions: [
					{ nodeId: 'cmp', x: 50, y: 60 },
					{ nodeId: 'dp', x: 2, y: 2 }
				]
			});
			page.subview.removeNode('cmp');
			expect(page.subviews[0]?.nodePositions.map((p) => p.nodeId)).toEqual(['dp']);
			expect(JSON.stringify(page.nodes)).toBe(main);
			expect(page.edges.map((e) => e.id)).toEqual(['e1', 'e2']);
			// The typed name was one step: undo goes back through remove, places, description, name.
			for (let i = 0; i < 4; i++) page.undo();
			expect(page.subviews[0]?.name).toBe('View');
		});

		it('lays out its own nodes in its own direction', async () => {
			const { page } = await opened();
			const main = JSON.stringify(page.nodes);
			page.openSubview('v1');
			const places = page.subview.layOut('LR');
			expect(places?.map((p) => p.nodeId).sort()).toEqual(['cmp', 'dp']);
			const [cmp, dp] = ['cmp', 'dp'].map((id) =>
				page.subviews[0]?.nodePositions.find((p) => p.nodeId === id)
			);
			// dp feeds cmp: left to right.
			expect(dp!.x).toBeLessThan(cmp!.x);
			expect(JSON.stringify(page.nodes)).toBe(main);
		});

		it.each([
			[
				'a move onto other nodes keeps the edge and its data',
				{ source: 'tbl', target: 'cmp', targetHandle: 'target-top' },
				{ source: 'tbl', target: 'cmp', targetHandle: 'target-top' }
			],
			[
				'a move of handles alone keeps the ends',
				{ source: 'dp', target: 'cmp', sourceHandle: 'source-bottom' },
				{ source: 'dp', target: 'cmp', sourceHandle: 'source-bottom' }
			],
			[
				'a move the drawing rule would refuse (onto its own source) is applied as drawn',
				{ source: 'dp', target: 'dp' },
				{ source: 'dp', target: 'dp' }
			]
		])('%s, as one undo step', async (_name, connection, expected) => {
			const h = await opened();
			const { page } = h;
			const before = structuredClone(page.edges[0]);
			page.openSubview('v1');
			page.subview.reconnect('e1', connection);
			expect(page.edges.map((e) => e.id)).toEqual(['e1', 'e2']);
			expect(page.edges[0]).toEqual({ ...before, ...expected });
			expect(h.toasts).toEqual([]);
			page.undo();
			expect(page.edges[0]).toEqual(before);
			expect(page.nodes.find((n) => n.id === 'tbl')?.data.columns).toEqual([]);
		});

		it('a drop back onto the same handles is no step', async () => {
			const h = await opened();
			const edge = h.page.edges[0]!;
			h.page.openSubview('v1');
			h.page.subview.reconnect('e1', { source: edge.source, target: edge.target });
			expect(h.page.canUndo).toBe(false);
		});
	});

	describe('undo and redo', () => {
		const plainDocument = (page: EditorPage) => JSON.parse(JSON.stringify(page.document));
		const edits: [string, (page: EditorPage) => void][] = [
			['add a node', (page) => page.addNode(point('n', 'New'))],
			[
				'drag three nodes',
				(page) =>
					page.moveNodes({ dp: { x: 10, y: 0 }, cmp: { x: 20, y: 5 }, tbl: { x: 30, y: 9 } })
			],
			[
				'rename a component with its regions',
				(page) => {
					page.selectNode('cmp');
					page.updateSelectedNode({ label: 'Signup' });
				}
			],
			['connect into a table', (page) => page.connect({ source: 'ret', target: 'tbl' })],
			['delete a node with what refers to it', (page) => page.deleteNode('cmp')],
			['delete a screen with its node', (page) => page.deleteScreen('s1')],
			['lay out', (page) => page.autoLayout()],
			[
				'drop a table column',
				(page) =>
					page.dropColumn(
						{ type: 'table-column', tableNodeId: 'tbl', columnName: 'email', columnType: 'string' },
						{ x: 5, y: 5 }
					)
			],
			['remove an edge', (page) => page.removeEdges(['e1'])],
			[
				'make a screen of an image, with its screen node',
				(page) => page.screenOps.createFromImage({ url: '', width: 10, height: 10, name: 'Pic' })
			],
			[
				'give a screen new regions: the screen node follows',
				(page) => {
					page.openScreen('s1');
					const r1 = page.screens[0]!.regions![0]!;
					page.screenOps.updateRegions([
						r1,
						{
							id: 'r2',
							position: { x: 50, y: 50 },
							size: { width: 8, height: 5 },
							elementIds: ['dp']
						}
					]);
				}
			],
			[
				'remove a promoted region with its component',
				(page) => {
					page.openScreen('s1');
					page.screenOps.removeRegion('r1');
				}
			],
			[
				'demote a region',
				(page) => {
					page.openScreen('s1');
					page.screenOps.demoteRegion('r1');
				}
			],
			[
				'clear the label of a promoted region',
				(page) => {
					page.openScreen('s1');
					page.screenOps.setRegionLabel('r1', '');
				}
			],
			['rename a screen with its node', (page) => page.screenOps.rename('s1', 'Start')],
			[
				'list a node in a region',
				(page) => {
					page.openScreen('s1');
					page.screenOps.addNodeToRegion('dp', 'r1');
				}
			],
			[
				'create a node placed in a region',
				(page) => {
					page.openScreen('s1');
					page.screenOps.createAndPlace('component', { label: 'Button' }, 'r1');
				}
			],
			['duplicate a node', (page) => page.duplicateNode('dp')]
		];

		it.each(edits)('%s: one step, undone and redone exactly', async (_name, edit) => {
			const { page } = await opened();
			const before = plainDocument(page);
			edit(page);
			const after = plainDocument(page);
			expect(after).not.toEqual(before);
			expect(page.history.size).toBe(1);

			page.undo();
			expect(plainDocument(page)).toEqual(before);
			expect(page.engine().call('getDocument')).toEqual(before);
			expect(page.canUndo).toBe(false);

			page.redo();
			expect(plainDocument(page)).toEqual(after);
			expect(page.engine().call('getDocument')).toEqual(after);
			expect(page.canRedo).toBe(false);
		});

		it('takes back the layout correction of an opened project', async () => {
			const { page } = harness({
				projects: {
					...unusedProjects,
					getProject: async () => ({
						id: 'p1',
						name: 'Column',
						canvas_state: structuredClone(fixture),
						created_at: '',
						updated_at: ''
					})
				},
				checkLayout: () => ({
					positions: { dp: { x: 400, y: 400 } },
					handles: { e1: { sourceHandle: 'source-bottom', targetHandle: 'target-top' } }
				})
			});
			await page.start(editorAt('?project=p1'));
			expect(page.nodes[0]?.position).toEqual({ x: 400, y: 400 });
			expect(page.edges[0]?.sourceHandle).toBe('source-bottom');
			expect(page.canUndoLayout).toBe(true);
			page.undo();
			expect(page.nodes[0]?.position).toEqual({ x: 0, y: 0 });
			expect(page.edges[0]).toEqual(fixture.edges[0]);
			expect(page.canUndo).toBe(false);
		});

		it('is cleared when another diagram is opened', async () => {
			const { page } = await opened();
			page.addNode(point('n', 'New'));
			expect(page.canUndo).toBe(true);
			page.newProject();
			expect(page.confirmation?.title).toBe('Discard unsaved changes?');
			page.chooseAlternate();
			await vi.waitFor(() => expect(page.canUndo).toBe(false));
			expect(page.nodes).toEqual([]);
		});

		it('an undo after the autosave is saved again', async () => {
			vi.useFakeTimers();
			const { page, snapshots } = await opened();
			page.addNode(point('n', 'New'));
			await vi.advanceTimersByTimeAsync(3000);
			expect(snapshots.writes).toBe(1);
			expect(snapshots.value?.nodes.map((n) => n.id)).toContain('n');
			page.undo();
			expect(page.autosavePending).toBe(true);
			await vi.advanceTimersByTimeAsync(3000);
			expect(snapshots.writes).toBe(2);
			expect(snapshots.value?.nodes.map((n) => n.id)).not.toContain('n');
		});

		it('does not take back changes from outside, nor the steps under them', async () => {
			let hooks: LivePreviewHooks | undefined;
			const { page } = harness(
				{ live: { start: (_id, given) => (hooks = given), stop: () => {} } },
				{ ...structuredClone(fixture), currentProjectId: 'p1' }
			);
			await page.start(editorAt());
			page.updateNodeData('dp', { label: 'Mine' });
			page.addNode(point('n', 'New'));
			hooks!.apply({ upsertNodes: [{ ...page.nodes[0]!, data: { label: 'Theirs' } }] });
			// Taking back "Mine" would overwrite "Theirs": that step is gone; the node added
			// after it can still be taken back.
			expect(page.history.size).toBe(1);
			page.undo();
			expect(page.nodes.map((n) => n.id)).not.toContain('n');
			expect(page.nodes[0]?.data.label).toBe('Theirs');
			expect(page.canUndo).toBe(false);
		});
	});

	it('changes from outside are drawn first and analysed once their burst settles; a highlight is never analysed', async () => {
		vi.useFakeTimers();
		let hooks: LivePreviewHooks | undefined;
		const { page } = harness(
			{ live: { start: (_id, given) => (hooks = given), stop: () => {} } },
			{ nodes: [point('a', 'A')], edges: [], currentProjectId: 'p1' }
		);
		await page.start(editorAt());
		const orphans = () => page.analysis?.structure.orphans.map((n) => n.nodeId);
		expect(orphans()).toEqual(['a']);
		const analyse = vi.spyOn(engine, 'analyse');
		hooks!.apply({ upsertNodes: [point('b', 'B')] });
		expect(page.nodes.map((n) => n.id)).toEqual(['a', 'b']);
		await vi.advanceTimersByTimeAsync(100);
		hooks!.apply({ upsertNodes: [point('c', 'C')] });
		// Each change of the burst starts the quiet time again.
		await vi.advanceTimersByTimeAsync(149);
		expect(analyse).not.toHaveBeenCalled();
		await vi.advanceTimersByTimeAsync(1);
		expect(analyse).toHaveBeenCalledTimes(1);
		expect(orphans()).toEqual(['a', 'b', 'c']);

		hooks!.apply({ upsertNodes: [{ ...page.nodes[1]!, class: '' }] }, { displayOnly: true });
		await vi.advanceTimersByTimeAsync(1000);
		expect(analyse).toHaveBeenCalledTimes(1);

		// A steady stream is analysed two seconds after its first change not analysed yet.
		for (let i = 0; i < 22; i++) {
			hooks!.apply({ upsertNodes: [point(`s${i}`, `S${i}`)] });
			await vi.advanceTimersByTimeAsync(100);
		}
		expect(analyse).toHaveBeenCalledTimes(2);
		expect(orphans()).toContain('s19');
		expect(orphans()).not.toContain('s20');
		await vi.advanceTimersByTimeAsync(150);
		expect(analyse).toHaveBeenCalledTimes(3);
		expect(orphans()).toContain('s21');

		// A change of the user's own is analysed at once.
		page.addNode(point('d', 'D'));
		expect(analyse).toHaveBeenCalledTimes(4);
		analyse.mockRestore();
	});

	it('deleting a node removes its edges, region links and subview entries', async () => {
		const { page } = await opened();
		page.selectNode('cmp');
		page.deleteSelectedNode();
		expect(page.nodes.map((n) => n.id)).toEqual(['dp', 'scr', 'tbl', 'ret']);
		expect(page.edges).toEqual([]);
		expect(page.screens[0]?.regions?.[0]?.componentNodeId).toBeUndefined();
		expect(page.screens[0]?.regions?.[0]?.elementIds).toEqual(['cmp']);
		expect(page.subviews[0]?.nodePositions).toEqual([{ nodeId: 'dp', x: 2, y: 2 }]);
		expect(page.selectedNodeId).toBeNull();
	});

	it('deleting a screen node deletes its screen and closes its view', async () => {
		const { page } = await opened();
		page.openScreen('s1');
		expect(page.openScreenId).toBe('s1');
		page.deleteNode('scr');
		expect(page.screens).toEqual([]);
		expect(page.openScreenId).toBeNull();
		expect(page.edges.map((e) => e.id)).toEqual(['e1']);
	});

	it('renaming the selected component relabels the regions promoted to it', async () => {
		const { page } = await opened();
		page.selectNode('cmp');
		page.updateSelectedNode({ label: 'Signup form', wireframeRef: 'r1' });
		expect(page.selectedNode?.data).toMatchObject({
			label: 'Signup form',
			wireframeRef: 'r1',
			captures: ['dp']
		});
		expect(page.screens[0]?.regions?.[0]?.label).toBe('Signup form');
		// Saved without a name: the regions keep theirs.
		page.updateSelectedNode({ label: '' });
		expect(page.selectedNode?.data.label).toBe('');
		expect(page.screens[0]?.regions?.[0]?.label).toBe('Signup form');
	});

	it('a dropped column is one change: a retrieved point fed by its table, selected, and the column used', async () => {
		const { page, toasts } = await opened();
		page.updateNodeData('tbl', { columns: [{ name: ' email ', type: 'string' }] });
		expect(page.display.usedColumns).toEqual({});
		const analyse = vi.spyOn(engine, 'analyse');
		page.dropColumn(
			{ type: 'table-column', tableNodeId: 'tbl', columnName: ' email ', columnType: 'string' },
			{ x: 10, y: 20 }
		);
		expect(analyse).toHaveBeenCalledTimes(1);
		analyse.mockRestore();
		const point = page.nodes.at(-1);
		expect(point).toMatchObject({
			type: 'datapoint',
			position: { x: 10, y: 20 },
			data: { label: 'email', type: 'string', source: 'retrieved' }
		});
		expect(page.edges.at(-1)).toMatchObject({ source: 'tbl', target: point?.id });
		expect(page.selectedNodeId).toBe(point?.id);
		expect(toasts).toEqual([{ kind: 'success', message: 'Created string DataPoint from column' }]);
		expect(page.display.usedColumns).toEqual({ tbl: [' email '] });
		// The table-column rule reads the names the same way: no second "email" column.
		page.connect({ source: 'ret', target: 'tbl' });
		expect(page.nodes.find((n) => n.id === 'tbl')?.data.columns).toEqual([
			{ name: ' email ', type: 'string' }
		]);
	});

	it('reads screen counts, workflow members and muted edges from the engine', async () => {
		const { page } = await opened();
		expect(page.display.screenCounts).toEqual({ s1: { regions: 1, elements: 1 } });
		page.addNode({
			id: 'wf',
			type: 'transform',
			position: { x: 0, y: 0 },
			data: {
				label: 'Flow',
				type: 'workflow',
				members: [
					{ name: 'Form', transformId: 'cmp' },
					{ name: 'Email', transformId: 'dp' }
				]
			}
		});
		expect(page.display.workflowMembers.cmp).toEqual({ workflowId: 'wf', workflowLabel: 'Flow' });
		expect(page.display.mutedEdges).toEqual(['e1']);
	});

	it('connects through the connection rule of the current mode, and grows tables', async () => {
		const { page, toasts } = await opened();
		expect(page.canConnect({ source: 'cmp', target: 'ret' })).toBe(true);
		page.toggleEditorMode();
		// Strict: a component may only point to a captured data point.
		expect(page.canConnect({ source: 'cmp', target: 'ret' })).toBe(false);
		page.connect({ source: 'cmp', target: 'ret' });
		expect(page.edges).toHaveLength(2);

		page.connect({ source: 'ret', target: 'tbl' });
		expect(page.edges.at(-1)).toMatchObject({
			source: 'ret',
			target: 'tbl',
			sourceHandle: 'source-right',
			targetHandle: 'target-left',
			type: 'typed',
			data: { edgeType: 'flows-to' }
		});
		expect(page.nodes.find((n) => n.id === 'tbl')?.data).toMatchObject({
			columns: [{ name: 'email', type: 'string' }]
		});
		expect(toasts).toEqual([{ kind: 'success', message: "Added column 'email' to table 'Users'" }]);
		// The engine holds the new edge: the same connection is refused now.
		expect(page.canConnect({ source: 'ret', target: 'tbl' })).toBe(false);
	});

	it("says why a connection is refused, in the engine's words", async () => {
		const { page, toasts } = await opened();
		page.setEditorMode('strict');
		page.explainRefusal({ source: 'cmp', target: 'ret' });
		page.explainRefusal({ source: 'dp', target: 'cmp' });
		page.explainRefusal({ source: 'dp', target: 'tbl' }); // allowed: nothing to say
		expect(toasts).toEqual([
			{
				kind: 'warning',
				message:
					'Strict mode: a component can only flow into a captured data point, not a retrieved one'
			},
			{ kind: 'warning', message: 'These nodes are already connected' }
		]);
		expect(page.edges).toHaveLength(2);
	});

	it('a double click opens the node with the focus asked for its label, the panel expanded', async () => {
		const { page } = await opened();
		page.togglePanelCollapsed();
		page.editNode('tbl');
		expect(page.selectedNodeId).toBe('tbl');
		expect(page.panelCollapsed).toBe(false);
		expect(page.labelFocusFor).toBe('tbl');
		page.labelFocused();
		expect(page.labelFocusFor).toBeNull();
		page.editNode('nobody');
		expect(page.selectedNodeId).toBe('tbl');
	});

	it('asks the canvas to show every added node', async () => {
		const { page } = await opened();
		page.addNode(point('new', 'New'));
		const first = page.revealRequest;
		expect(first).toEqual({ id: 'new' });
		page.addNode(point('newer', 'Newer'));
		expect(page.revealRequest).toEqual({ id: 'newer' });
		expect(page.revealRequest).not.toBe(first);
	});

	it('rings nodes in strict mode only', async () => {
		const { page } = await opened();
		expect(page.nodeSeverities).toEqual({});
		page.toggleEditorMode();
		expect(page.analysisOpen).toBe(true);
		expect(page.suggestionsShown).toBe(true);
		expect(Object.keys(page.nodeSeverities)).toContain('tbl');
		page.toggleEditorMode();
		expect(page.nodeSeverities).toEqual({});
		expect(page.suggestionsShown).toBe(false);
	});

	it('moves the nodes of one drag in one change, handed to the engine only when asked', async () => {
		const { page } = await opened();
		page.setEditorMode('strict');
		const analysis = page.analysis;
		const analyse = vi.spyOn(engine, 'analyse');
		const setDocument = vi.spyOn(engine, 'setDocument');
		const applyPatch = vi.spyOn(engine, 'applyPatch');
		const steps = page.history.size;
		page.moveNodes({ dp: { x: 500, y: 40 }, tbl: { x: 800, y: 40 }, nobody: { x: 1, y: 1 } });
		expect(page.nodes.find((n) => n.id === 'dp')?.position).toEqual({ x: 500, y: 40 });
		expect(page.nodes.find((n) => n.id === 'tbl')?.position).toEqual({ x: 800, y: 40 });
		expect(page.history.size).toBe(steps + 1);
		// No rule reads positions: the analysis stays, and nothing crosses to the engine yet.
		expect(page.analysis).toBe(analysis);
		expect(analyse).not.toHaveBeenCalled();
		expect(applyPatch).not.toHaveBeenCalled();
		// The next question to the engine hands the move over first, once, as a patch.
		page.canConnect({ source: 'dp', target: 'tbl' });
		page.canConnect({ source: 'tbl', target: 'dp' });
		expect(applyPatch).toHaveBeenCalledTimes(1);
		expect(applyPatch.mock.calls[0]?.[0].upsertNodes?.map((n) => [n.id, n.position])).toEqual([
			['dp', { x: 500, y: 40 }],
			['tbl', { x: 800, y: 40 }]
		]);
		expect(engine.call<{ nodes: DiagramNode[] }>('getDocument').nodes).toEqual(page.nodes);
		// Moving nodes to where they stand is no change at all.
		page.moveNodes({ dp: { x: 500, y: 40 } });
		page.canConnect({ source: 'dp', target: 'tbl' });
		expect(applyPatch).toHaveBeenCalledTimes(1);
		expect(page.history.size).toBe(steps + 1);
		// A change of content is analysed at once.
		page.updateNodeData('dp', { label: 'Renamed' });
		expect(analyse).toHaveBeenCalledTimes(1);
		expect(applyPatch).toHaveBeenCalledTimes(2);
		expect(setDocument).not.toHaveBeenCalled();
	});

	it('hands a move to the engine while the page is idle, so the next change carries only itself', async () => {
		const { page } = await opened();
		vi.useFakeTimers();
		const applyPatch = vi.spyOn(engine, 'applyPatch');
		const setDocument = vi.spyOn(engine, 'setDocument');
		page.moveNodes({ dp: { x: 500, y: 40 } });
		page.moveNodes({ tbl: { x: 800, y: 40 } });
		expect(applyPatch).not.toHaveBeenCalled();
		vi.advanceTimersByTime(1000);
		// Both moves, once, as one patch.
		expect(applyPatch).toHaveBeenCalledTimes(1);
		expect(applyPatch.mock.calls[0]?.[0].upsertNodes?.map((n) => n.id)).toEqual(['dp', 'tbl']);
		page.updateNodeData('dp', { label: 'Renamed' });
		expect(applyPatch).toHaveBeenCalledTimes(2);
		expect(applyPatch.mock.calls[1]?.[0].upsertNodes?.map((n) => n.id)).toEqual(['dp']);
		expect(setDocument).not.toHaveBeenCalled();
		expect(engine.call<{ nodes: DiagramNode[] }>('getDocument').nodes).toEqual(page.nodes);
		// A page that was left, or that the engine no longer follows, hands nothing over.
		page.moveNodes({ dp: { x: 1, y: 1 } });
		page.leave();
		vi.advanceTimersByTime(1000);
		expect(applyPatch).toHaveBeenCalledTimes(2);
		const other = await opened();
		other.page.moveNodes({ dp: { x: 2, y: 2 } });
		engine.setDocument({ nodes: [], edges: [] });
		const wholes = setDocument.mock.calls.length;
		vi.advanceTimersByTime(1000);
		expect(applyPatch).toHaveBeenCalledTimes(2);
		expect(setDocument).toHaveBeenCalledTimes(wholes);
	});

	it('pins in layout mode and clears every pin on leaving it', async () => {
		const { page } = await opened();
		page.selectNode('dp');
		page.toggleLayoutMode();
		expect(page.selectedNodeId).toBeNull();
		expect(page.canConnect({ source: 'dp', target: 'tbl' })).toBe(false);
		page.togglePin('dp');
		page.togglePin('tbl');
		expect(page.pinnedCount).toBe(2);
		expect(page.nodes.find((n) => n.id === 'dp')).toMatchObject({
			class: 'pinned',
			data: { pinned: true }
		});
		page.togglePin('tbl');
		expect(page.nodes.find((n) => n.id === 'tbl')).toMatchObject({
			class: '',
			data: { pinned: false }
		});
		page.toggleLayoutMode();
		expect(page.pinnedCount).toBe(0);
		expect(page.nodes.every((n) => !n.data.pinned)).toBe(true);
	});

	it('gives the AI canvas builder its own node and edge ids and default places', async () => {
		const { page } = harness({ newId: () => 'uuid' });
		await page.start(editorAt());
		page.addNode(point('a', 'A'));
		const id = page.assistant.createNode('actor', 'Buyer', {
			label: 'Customer',
			actorType: 'user'
		});
		expect(id).toBe('node-uuid');
		expect(page.nodes[1]).toEqual({
			id: 'node-uuid',
			type: 'actor',
			position: { x: 120, y: 120 },
			data: { label: 'Customer', actorType: 'user' },
			class: ''
		});
		const edge = page.assistant.createEdge('node-uuid', 'a', 'enters');
		expect(page.edges[0]).toEqual({
			id: edge,
			source: 'node-uuid',
			target: 'a',
			type: 'typed',
			label: 'enters',
			data: {}
		});
		page.assistant.deleteNode('a');
		expect(page.assistant.getNodes().map((n) => n.id)).toEqual(['node-uuid']);
		expect(page.assistant.getEdges()).toEqual([]);
	});
});

describe('explicit save failures', () => {
	it.each([
		{ thrown: new Error('Failed to update project'), shown: 'Failed to update project' },
		{ thrown: new Error(''), shown: 'Failed to save' }
	])('shows "$shown" and leaves the diagram as it was', async ({ thrown, shown }) => {
		const { page, toasts } = harness(
			{
				projects: {
					...unusedProjects,
					updateProject: async () => {
						throw thrown;
					}
				}
			},
			{ nodes: [point('a', 'A')], edges: [], currentProjectId: 'p1' }
		);
		await page.start(editorAt());
		await page.saveProject();
		expect(toasts).toEqual([{ kind: 'error', message: shown }]);
		expect(page.nodes).toHaveLength(1);
		expect(page.saving).toBe(false);
	});
});

describe('with the real local server', () => {
	let server: DesktopServer;
	let projects: ProjectClient;

	beforeAll(async () => {
		server = await startDesktopServer({ PELORANT_APP_VERSION: '1.9.3' });
		projects = createProjectClient({
			base: server.url,
			read: (document) => engine.readDocument(document)
		});
	});
	afterAll(() => server?.stop());

	const desktopPage = (snapshot?: CanvasSnapshot) =>
		harness({ desktop: true, localBase: server.url, projects }, snapshot);

	describe('explicit save', () => {
		it('updates a project with exactly the same name instead of creating a second one', async () => {
			const existing = await server.createProject('Exact name');
			await server.createProject('exact name');
			const { page, memory } = desktopPage();
			await page.start(editorAt());
			page.setProjectName('Exact name');
			page.addNode(point('a', 'A'));
			await page.saveProject();
			expect(page.currentProjectId).toBe(existing.id);
			const stored = await server.project(existing.id);
			expect(parseCanvasState(stored.canvas_state).nodes).toHaveLength(1);
			expect(memory.serverTime).not.toBeNull();
			const named = (await projects.listProjects()).filter((p) => p.name === 'Exact name');
			expect(named).toHaveLength(1);
		});

		it('creates a project when no name matches, then updates it on the next save', async () => {
			const { page } = desktopPage();
			await page.start(editorAt());
			page.setProjectName(`Fresh ${Date.now()}`);
			await page.saveProject();
			const id = page.currentProjectId;
			expect(id).not.toBeNull();
			page.addNode(point('b', 'B'));
			await page.saveProject();
			expect(page.currentProjectId).toBe(id);
			expect(parseCanvasState((await server.project(id!)).canvas_state).nodes).toHaveLength(1);
			expect(page.saving).toBe(false);
		});

		it('shows a project that cannot be loaded in an error toast and keeps the diagram', async () => {
			const { page, toasts } = desktopPage();
			await page.start(editorAt());
			page.addNode(point('a', 'A'));
			// A project that was deleted behind the page's back.
			const gone = await server.createProject('Gone');
			await server.request(`/api/projects/${gone.id}`, { method: 'DELETE' });
			await page.loadProject(gone.id);
			// The diagram was never saved: the page asks first; it is discarded only once loaded.
			page.chooseAlternate();
			await vi.waitFor(() =>
				expect(toasts.at(-1)).toEqual({ kind: 'error', message: 'Project not found' })
			);
			expect(page.nodes).toHaveLength(1);
		});
	});

	describe('edge commands', () => {
		const transform: DiagramNode = {
			id: 't',
			type: 'transform',
			position: { x: 300, y: 0 },
			data: { label: 'Total', type: 'formula' }
		};
		const edges = [
			{ id: 'e1', source: 'a', target: 't', type: 'typed', data: { edgeType: 'flows-to' } },
			{ id: 'e2', source: 't', target: 'b', type: 'typed', data: { edgeType: 'flows-to' } }
		];
		const storedEdges = async (id: string) =>
			parseCanvasState((await server.project(id)).canvas_state).edges;

		it('saves, reverses and deletes an edge on the server, taking its answered time', async () => {
			const project = await server.createProject('Edges', {
				nodes: [point('a', 'A'), transform, point('b', 'B')],
				edges
			});
			const { page, memory, toasts } = desktopPage();
			await page.start(editorAt(`?project=${project.id}`));
			page.selectEdge('e1');
			await page.saveEdge('e1', {
				label: ' pays ',
				sourceHandle: 'source-bottom',
				targetHandle: 'target-top',
				shadowed: true
			});
			expect(page.selectedEdgeId).toBeNull();
			const saved = {
				id: 'e1',
				source: 'a',
				target: 't',
				sourceHandle: 'source-bottom',
				targetHandle: 'target-top',
				data: { edgeType: 'flows-to', label: 'pays', shadowed: true }
			};
			expect(page.edges[0]).toMatchObject(saved);
			expect((await storedEdges(project.id))[0]).toMatchObject(saved);
			let stored = await server.project(project.id);
			expect(memory.serverTime).toBe(stored.updated_at);

			await page.reverseEdge('e1');
			const reversed = {
				source: 't',
				target: 'a',
				sourceHandle: 'source-top',
				targetHandle: 'target-bottom'
			};
			expect(page.edges[0]).toMatchObject(reversed);
			expect((await storedEdges(project.id))[0]).toMatchObject(reversed);

			await page.deleteEdge('e2');
			expect(page.edges.map((e) => e.id)).toEqual(['e1']);
			expect((await storedEdges(project.id)).map((e: { id: string }) => e.id)).toEqual(['e1']);
			stored = await server.project(project.id);
			expect(memory.serverTime).toBe(stored.updated_at);
			expect(toasts).toEqual([]);
			// The edits are undoable like any other.
			page.undo();
			expect(page.edges.map((e) => e.id)).toEqual(['e1', 'e2']);
		});

		it('keeps the local change when the server refuses or cannot be reached', async () => {
			const project = await server.createProject('Gone edges', {
				nodes: [point('a', 'A'), transform, point('b', 'B')],
				edges
			});
			const { page, memory, toasts } = desktopPage();
			await page.start(editorAt(`?project=${project.id}`));
			const timeBefore = memory.serverTime;
			await server.request(`/api/projects/${project.id}`, { method: 'DELETE' });
			await page.saveEdge('e1', {
				label: 'x',
				sourceHandle: 'source-right',
				targetHandle: 'target-left',
				shadowed: false
			});
			expect(page.edges[0]?.data?.label).toBe('x');
			expect(toasts).toEqual([
				{
					kind: 'error',
					message:
						'Failed to save changes to the cloud. Your changes are saved locally and will sync on next project save.'
				}
			]);
			// A refused reverse or delete is not examined further.
			await page.reverseEdge('e1');
			await page.deleteEdge('e2');
			expect(toasts).toHaveLength(1);
			expect(page.edges.map((e) => [e.id, e.source])).toEqual([['e1', 't']]);
			expect(memory.serverTime).toBe(timeBefore);

			const unreachable = harness({
				desktop: true,
				localBase: 'http://127.0.0.1:9',
				projects
			});
			await unreachable.page.start(editorAt());
			unreachable.page.open(
				{ nodes: [point('a', 'A'), transform], edges: [edges[0]!] },
				{ name: 'Offline', id: project.id }
			);
			await unreachable.page.reverseEdge('e1');
			await unreachable.page.deleteEdge('e1');
			expect(unreachable.toasts.map((t) => t.message)).toEqual([
				'Failed to save reversed edge to the cloud.',
				'Failed to delete edge from the cloud.'
			]);
		});

		it('sends nothing without a project', async () => {
			const { page, toasts } = harness({ apiBase: 'http://127.0.0.1:9' });
			await page.start(editorAt());
			page.open(
				{ nodes: [point('a', 'A'), transform], edges: [edges[0]!] },
				{ name: 'X', id: null }
			);
			await page.reverseEdge('e1');
			await page.saveEdge('e1', {
				label: 'y',
				sourceHandle: 'source-top',
				targetHandle: 'target-left',
				shadowed: true
			});
			await page.deleteEdge('e1');
			expect(page.edges).toEqual([]);
			expect(toasts).toEqual([]);
		});
	});

	describe('damaged documents', () => {
		it('opens a stored project with damaged records, warns once, and every save writes the set-aside ones back', async () => {
			const unusableNode = { label: 'no id', n: [1.5, { deep: true }], s: 'é' };
			const unusableEdge = { id: 'e', target: 't' };
			const project = await server.createProject('Damaged', {
				nodes: [{ id: 't', position: { x: 5, y: 5 }, data: { label: 'Typeless' } }, unusableNode],
				edges: [unusableEdge]
			});
			// The server mended what it could as it stored the project; the rest it kept.
			const { page, toasts } = desktopPage();
			await page.start(editorAt(`?project=${project.id}`));
			expect(page.nodes.map((n) => [n.id, n.type])).toEqual([['t', 'datapoint']]);
			expect(page.edges).toEqual([]);
			const warning = {
				kind: 'warning',
				message:
					'This diagram had damaged records: 2 records set aside (kept unchanged, not shown).'
			};
			expect(toasts).toEqual([warning]);
			// A reload of the same project (an outside change) does not warn again.
			await page.projectIO.open(project.id);
			expect(toasts).toEqual([warning]);

			const storedLists = async () => {
				const stored = parseCanvasState((await server.project(project.id)).canvas_state);
				return {
					nodes: stored.nodes.map((n) => JSON.stringify(n)),
					edges: stored.edges.map((e) => JSON.stringify(e))
				};
			};
			page.addNode(point('b', 'B'));
			await page.saveProject();
			expect(await storedLists()).toEqual({
				nodes: [
					JSON.stringify(page.nodes[0]),
					JSON.stringify(unusableNode),
					JSON.stringify(page.nodes[1])
				],
				edges: [JSON.stringify(unusableEdge)]
			});
			page.addNode(point('c', 'C'));
			await page.autosave();
			expect(await storedLists()).toEqual({
				nodes: [
					JSON.stringify(page.nodes[0]),
					JSON.stringify(unusableNode),
					JSON.stringify(page.nodes[1]),
					JSON.stringify(page.nodes[2])
				],
				edges: [JSON.stringify(unusableEdge)]
			});
			// A new project carries none of them.
			page.newProject();
			page.chooseAlternate();
			expect(toasts).toEqual([warning]);
		});
	});

	describe('server autosave', () => {
		it('writes the project and remembers the server time it answered', async () => {
			const project = await server.createProject('Autosaved', {
				nodes: [point('a', 'A')],
				edges: []
			});
			const { page, memory } = desktopPage();
			await page.start(editorAt(`?project=${project.id}`));
			expect(memory.serverTime).toBe(project.updated_at);
			page.addNode(point('b', 'B'));
			await page.autosave();
			const stored = await server.project(project.id);
			expect(parseCanvasState(stored.canvas_state).nodes.map((n: DiagramNode) => n.id)).toEqual([
				'a',
				'b'
			]);
			expect(memory.serverTime).toBe(stored.updated_at);
		});

		it('marks the snapshot as stored once the server has it, so a later start asks nothing', async () => {
			const project = await server.createProject('Stored', { nodes: [point('a', 'A')], edges: [] });
			const first = desktopPage();
			await first.page.start(editorAt(`?project=${project.id}`));
			first.page.addNode(point('b', 'B'));
			expect(first.page.hasUnsavedWork()).toBe(true);
			await first.page.autosave();
			expect(first.page.hasUnsavedWork()).toBe(false);
			const snapshot = first.snapshots.value!;
			expect(snapshot.savedFingerprint).toBe(first.memory.lastFingerprint);

			const later = desktopPage(snapshot);
			await later.page.start(editorAt());
			expect(later.page.nodes.map((n) => n.id)).toEqual(['a', 'b']);
			later.page.newProject();
			expect(later.page.confirmation).toBeNull();
			expect(later.page.nodes).toEqual([]);
		});

		it('Save in the question stores the diagram first, then opens the other project', async () => {
			const other = await server.createProject('Other', { nodes: [point('o', 'O')], edges: [] });
			const name = `Imported ${Date.now()}`;
			const { page } = desktopPage({ nodes: [point('a', 'A')], edges: [], projectName: name });
			await page.start(editorAt());
			await page.loadProject(other.id);
			page.acceptConfirmation();
			await vi.waitFor(() => expect(page.currentProjectId).toBe(other.id));
			const created = (await projects.listProjects()).find((p) => p.name === name);
			expect(created).toBeDefined();
			expect(parseCanvasState((await server.project(created!.id)).canvas_state).nodes).toHaveLength(
				1
			);
			expect(page.nodes.map((n) => n.id)).toEqual(['o']);
		});

		it('a Save that fails keeps the diagram it was asked about', async () => {
			const other = await server.createProject('Elsewhere');
			const { page, toasts } = harness(
				{
					desktop: true,
					localBase: server.url,
					projects: {
						...projects,
						createProject: async () => {
							throw new Error('Disk full');
						}
					}
				},
				{ nodes: [point('a', 'A')], edges: [], projectName: `Unsavable ${Date.now()}` }
			);
			await page.start(editorAt());
			await page.loadProject(other.id);
			page.acceptConfirmation();
			await vi.waitFor(() => expect(toasts).toEqual([{ kind: 'error', message: 'Disk full' }]));
			expect(page.currentProjectId).toBeNull();
			expect(page.nodes.map((n) => n.id)).toEqual(['a']);
		});

		it('merges newer data another program wrote to the server before writing', async () => {
			const project = await server.createProject('Shared', { nodes: [point('a', 'A')], edges: [] });
			const { page, snapshots, memory, toasts } = desktopPage();
			await page.start(editorAt(`?project=${project.id}`));
			await new Promise((resolve) => setTimeout(resolve, 20));
			const theirs: DiagramDocument = {
				nodes: [point('a', 'A'), point('m', 'From MCP')],
				edges: []
			};
			await server.request(`/api/projects/${project.id}`, {
				method: 'PUT',
				body: { name: 'Shared', canvas_state: theirs }
			});
			page.addNode(point('mine', 'Mine'));
			await page.autosave();
			expect(console.log).toHaveBeenCalledWith(NEWER_ON_SERVER);
			// Both sides' nodes are on the server and in the page; nobody's change clashed.
			const stored = await server.project(project.id);
			const ids = (nodes: readonly DiagramNode[]) => nodes.map((n) => n.id).sort();
			expect(ids(parseCanvasState(stored.canvas_state).nodes)).toEqual(['a', 'm', 'mine']);
			expect(ids(page.nodes)).toEqual(['a', 'm', 'mine']);
			expect(memory.serverTime).toBe(stored.updated_at);
			expect(toasts).toEqual([]);
			expect(snapshots.writes).toBeGreaterThanOrEqual(1);
			// The merged-in node is no step of the user's: undo takes back only their own.
			page.undo();
			expect(ids(page.nodes)).toEqual(['a', 'm']);
		});

		it('never replaces a non-empty diagram on the server with an empty canvas', async () => {
			const project = await server.createProject('Full', {
				nodes: [point('a', 'A'), point('b', 'B')],
				edges: []
			});
			// A snapshot that names the project but lost its nodes; no server time is known.
			const { page, memory } = desktopPage({
				nodes: [],
				edges: [],
				projectName: 'Full',
				currentProjectId: project.id
			});
			await page.start(editorAt());
			expect(memory.serverTime).toBeNull();
			page.setProjectName('Full (renamed)');
			await page.autosave();
			const stored = await server.project(project.id);
			expect(stored.name).toBe('Full');
			expect(parseCanvasState(stored.canvas_state).nodes).toHaveLength(2);
			expect(console.warn).toHaveBeenCalledWith(
				'[Pelorant] Blocking auto-save: SQLite has 2 nodes but canvas has 0 — refusing to overwrite'
			);
		});
	});

	describe('saves that meet a version stored meanwhile', () => {
		// Another program's writes, as an agent makes them through the entity API.
		const entity = (projectId: string, path: string, method: string, body?: unknown) =>
			server.request(`/api/projects/${projectId}/entities/nodes${path}`, { method, body });
		const nodesOf = (nodes: readonly DiagramNode[]) =>
			Object.fromEntries(
				[...nodes]
					.sort((x, y) => x.id.localeCompare(y.id))
					.map((n) => [n.id, { label: n.data?.label, x: n.position?.x }])
			);

		type Case = {
			name: string;
			outside(projectId: string): Promise<unknown>;
			mine(page: EditorPage): void;
			nodes: Record<string, { label: string; x: number }>;
			edges: string[];
			/** Words the merge toast names, or null for no toast. */
			toast: RegExp | null;
		};
		const cases: Case[] = [
			{
				name: 'outside only',
				outside: (id) => entity(id, '/a', 'PATCH', { data: { label: 'A by agent' } }),
				mine: () => {},
				nodes: { a: { label: 'A by agent', x: 0 }, b: { label: 'B', x: 300 } },
				edges: ['ab'],
				toast: null
			},
			{
				name: 'user only',
				outside: async () => {},
				mine: (page) => page.moveNode('b', { x: 500, y: 0 }),
				nodes: { a: { label: 'A', x: 0 }, b: { label: 'B', x: 500 } },
				edges: ['ab'],
				toast: null
			},
			{
				name: 'both, on different fields',
				outside: (id) => entity(id, '/a', 'PATCH', { data: { label: 'A by agent' } }),
				mine: (page) => page.moveNode('a', { x: 40, y: 0 }),
				nodes: { a: { label: 'A by agent', x: 40 }, b: { label: 'B', x: 300 } },
				edges: ['ab'],
				toast: null
			},
			{
				name: 'both, on the same field',
				outside: (id) => entity(id, '/a', 'PATCH', { data: { label: 'A by agent' } }),
				mine: (page) => page.updateNodeData('a', { label: 'A mine' }),
				nodes: { a: { label: 'A mine', x: 0 }, b: { label: 'B', x: 300 } },
				edges: ['ab'],
				toast: /your version was kept: "A mine"/
			},
			{
				name: 'an outside delete of a node the user edited',
				// Deleting the node deletes its edge too; the user left the edge alone.
				outside: (id) => entity(id, '/b', 'DELETE'),
				mine: (page) => page.updateNodeData('b', { label: 'B mine' }),
				nodes: { a: { label: 'A', x: 0 }, b: { label: 'B mine', x: 300 } },
				edges: [],
				toast: /your version was kept: "B mine"/
			}
		];

		describe.each([
			{ path: 'explicit save', save: (page: EditorPage) => page.saveProject() },
			{ path: 'autosave', save: (page: EditorPage) => page.autosave() }
		])('through the $path', ({ path, save }) => {
			it.each(cases)('$name', async (c) => {
				const project = await server.createProject('Merged', {
					nodes: [point('a', 'A'), point('b', 'B', { position: { x: 300, y: 0 } })],
					edges: [{ id: 'ab', source: 'a', target: 'b', data: { edgeType: 'flows-to' } }]
				});
				const { page, memory, toasts } = desktopPage();
				await page.start(editorAt(`?project=${project.id}`));
				c.mine(page);
				await c.outside(project.id);
				// A change of the page's own makes the autosave write (one the merge keeps as it is).
				if (path === 'autosave') page.setProjectName('Merged 2');
				await save(page);

				const stored = await server.project(project.id);
				const storedDocument = parseCanvasState(stored.canvas_state);
				expect(nodesOf(page.nodes)).toEqual(c.nodes);
				expect(nodesOf(storedDocument.nodes)).toEqual(c.nodes);
				expect(page.edges.map((e) => e.id)).toEqual(c.edges);
				expect(storedDocument.edges.map((e: { id: string }) => e.id)).toEqual(c.edges);
				expect(memory.serverTime).toBe(stored.updated_at);
				const warnings = toasts.filter((t) => t.kind === 'warning').map((t) => t.message);
				if (c.toast) expect(warnings).toEqual([expect.stringMatching(c.toast)]);
				else expect(warnings).toEqual([]);
				expect(toasts.filter((t) => t.kind === 'error')).toEqual([]);
			});
		});

		it("an outside change the page took, changed again elsewhere, is not counted as the user's", async () => {
			const project = await server.createProject('Followed', {
				nodes: [point('a', 'A'), point('b', 'B')],
				edges: []
			});
			const { page, memory, toasts } = desktopPage();
			await page.start(editorAt(`?project=${project.id}`));
			// The live preview takes a change the agent made: an outside change of the page, and
			// the event's time as the last-known one.
			const first = (await (
				await entity(project.id, '/a', 'PATCH', { data: { label: 'A by agent' } })
			).json()) as { entity: DiagramNode; updated_at: string };
			page.change({ upsertNodes: [first.entity] }, { origin: 'outside' });
			memory.serverTime = first.updated_at;
			// The agent changes it again; that event has not arrived when the user saves.
			await entity(project.id, '/a', 'PATCH', { data: { label: 'A by agent, again' } });
			page.updateNodeData('b', { label: 'B mine' });
			await page.saveProject();

			const expected = { a: 'A by agent, again', b: 'B mine' };
			const labels = (nodes: readonly DiagramNode[]) =>
				Object.fromEntries(nodes.map((n) => [n.id, n.data?.label]));
			expect(labels(page.nodes)).toEqual(expected);
			const stored = await server.project(project.id);
			expect(labels(parseCanvasState(stored.canvas_state).nodes)).toEqual(expected);
			expect(toasts).toEqual([]);
		});

		it('gives up with a clear error when the project keeps changing, keeping the diagram', async () => {
			const project = await server.createProject('Busy', { nodes: [point('a', 'A')], edges: [] });
			let writes = 0;
			const { page, toasts } = harness({
				desktop: true,
				localBase: server.url,
				projects: {
					...projects,
					// Every write meets a version written just before it.
					updateProject: async (id, changes) => {
						writes++;
						await entity(id, '/a', 'PATCH', { data: { label: `Agent ${writes}` } });
						return projects.updateProject(id, changes);
					}
				}
			});
			await page.start(editorAt(`?project=${project.id}`));
			page.addNode(point('mine', 'Mine'));
			await page.saveProject();
			expect(writes).toBe(SAVE_ATTEMPTS);
			expect(toasts.filter((t) => t.kind === 'error')).toEqual([
				{ kind: 'error', message: KEEPS_CHANGING }
			]);
			expect(page.nodes.map((n) => n.id)).toEqual(['a', 'mine']);
			// What was merged in on the way is in the page; the user's node is not stored.
			expect(page.nodes[0]?.data?.label).toBe(`Agent ${SAVE_ATTEMPTS - 1}`);
			const stored = parseCanvasState((await server.project(project.id)).canvas_state);
			expect(stored.nodes.map((n: DiagramNode) => n.id)).toEqual(['a']);
		});

		it('a diagram restored without its stored version keeps both sides on save', async () => {
			const project = await server.createProject('Restored', {
				nodes: [point('a', 'A'), point('s', 'Stored only')],
				edges: []
			});
			// A recovery copy of the project from before another program added "s".
			const { page, toasts } = desktopPage({
				nodes: [point('a', 'A'), point('r', 'Restored only')],
				edges: [],
				projectName: 'Restored',
				currentProjectId: project.id
			});
			await page.start(editorAt());
			await page.saveProject();
			const stored = parseCanvasState((await server.project(project.id)).canvas_state);
			expect(stored.nodes.map((n: DiagramNode) => n.id).sort()).toEqual(['a', 'r', 's']);
			expect(page.nodes.map((n) => n.id).sort()).toEqual(['a', 'r', 's']);
			expect(toasts.filter((t) => t.kind === 'error')).toEqual([]);
		});
	});

	describe('update check', () => {
		it.each([
			{ answer: { version: '1.10.0' }, found: '1.10.0' },
			{ answer: { version: '1.9.3' }, found: null },
			{ answer: { version: '1.9' }, found: null },
			{ answer: {}, found: null },
			{ answer: 'not json', found: null }
		])(
			'against the server running 1.9.3, the cloud answering $answer finds $found',
			async ({ answer, found }) => {
				const cloud = await startTestServer((request, response) => {
					if (request.path !== '/api/latest-version') return void sendJson(response, 404, {});
					if (typeof answer === 'string') response.writeHead(200).end(answer);
					else sendJson(response, 200, answer);
				});
				try {
					expect(await checkForUpdate({ localBase: server.url, cloudBase: cloud.url })).toBe(found);
				} finally {
					await cloud.close();
				}
			}
		);

		it('finds nothing when the cloud service cannot be reached', async () => {
			const closed = await startTestServer(() => {});
			await closed.close();
			expect(await checkForUpdate({ localBase: server.url, cloudBase: closed.url })).toBeNull();
		});
	});
});

describe('layout and diagram files', () => {
	const edge = (id: string, source: string, target: string) => ({ id, source, target });

	it('lays out around the pins, animates, and undoes every position and handle once', async () => {
		vi.useFakeTimers();
		const { page } = harness();
		await page.start(editorAt());
		page.addNode(point('a', 'A', { position: { x: 500, y: 500 } }));
		page.addNode(point('b', 'B', { position: { x: 900, y: 20 } }));
		page.addNode(point('p', 'Pinned', { position: { x: 7, y: 7 } }));
		page.addEdge({
			...edge('e1', 'a', 'b'),
			sourceHandle: 'source-right',
			targetHandle: 'target-left'
		});
		page.addNode(point('q', 'Beside', { position: { x: 900, y: 280 } }));
		page.addEdge({ ...edge('e2', 'q', 'b'), sourceHandle: 'source-bottom' });
		page.toggleLayoutMode();
		page.togglePin('p');
		page.togglePin('q');
		const before = page.nodes.map((n) => ({ ...n.position }));
		const edgesBefore = page.edges;

		const generation = page.viewGeneration;
		page.autoLayout();
		expect(page.viewGeneration).toBe(generation + 1); // the view is fitted to the result
		expect(page.animating).toBe(true);
		expect(page.canUndoLayout).toBe(true);
		const byId = (id: string) => page.nodes.find((n) => n.id === id)!.position;
		expect(byId('p')).toEqual({ x: 7, y: 7 });
		expect(byId('a').y).toBeLessThan(byId('b').y); // top-down: the source above the target
		// The edges meet their nodes on the sides that now face each other.
		const handles = () =>
			page.edges.map(({ id, sourceHandle, targetHandle }) => ({ id, sourceHandle, targetHandle }));
		expect(handles()).toEqual([
			{ id: 'e1', sourceHandle: 'source-bottom', targetHandle: 'target-top' },
			{ id: 'e2', sourceHandle: 'source-left', targetHandle: 'target-right' }
		]);
		await vi.advanceTimersByTimeAsync(350);
		expect(page.animating).toBe(false);

		// The layout is an ordinary step: "Undo Layout" takes it back while it is the newest.
		page.addNode(point('late', 'Late', { position: { x: 1, y: 2 } }));
		expect(page.canUndoLayout).toBe(false);
		page.undoLayout(); // not the newest step: nothing happens
		expect(byId('late')).toEqual({ x: 1, y: 2 });
		page.undo();
		expect(page.nodes.map((n) => n.id)).not.toContain('late');
		expect(page.canUndoLayout).toBe(true);
		page.undoLayout();
		expect(page.animating).toBe(true);
		expect(page.nodes.map((n) => n.position)).toEqual(before);
		expect(page.edges).toEqual(edgesBefore);
		expect(page.canUndoLayout).toBe(false);
		page.redo();
		expect(byId('p')).toEqual({ x: 7, y: 7 });
		expect(byId('a').y).toBeLessThan(byId('b').y);
		expect(handles()[0]).toEqual({
			id: 'e1',
			sourceHandle: 'source-bottom',
			targetHandle: 'target-top'
		});
	});

	it('offers no undo when only images and pinned nodes exist', async () => {
		const { page } = harness();
		await page.start(editorAt());
		page.addNode({
			id: 'img',
			type: 'image',
			position: { x: 3, y: 3 },
			data: { url: 'x.png', width: 10, height: 10 }
		});
		page.addNode(point('p', 'P'));
		page.toggleLayoutMode();
		page.togglePin('p');
		page.autoLayout();
		expect(page.canUndoLayout).toBe(false);
	});

	it('imports a file as a new unsaved project, laid out, with the success toast', async () => {
		const { page, toasts } = harness();
		await page.start(editorAt());
		page.addNode(point('old', 'Old'));
		const generation = page.viewGeneration;
		const spec = {
			version: '1.2.0',
			metadata: { projectName: 'Imported shop' },
			dataPoints: [
				{ id: 'p1', label: 'price', type: 'number' },
				{ id: 'p2', label: 'total', type: 'tbd' }
			],
			components: [],
			transforms: [],
			dataFlow: [{ from: 'p1', to: 'p2', edgeType: 'flows-to' }]
		};
		await page.importDiagram(new File([JSON.stringify(spec)], 'shop.json'));
		// The diagram it replaces was never saved: the page asks first.
		expect(page.confirmation?.title).toBe('Discard unsaved changes?');
		expect(page.nodes.map((n) => n.id)).toEqual(['old']);
		page.chooseAlternate();
		expect(page.confirmation).toBeNull();
		expect(page.viewGeneration).toBeGreaterThan(generation);
		expect(page.projectName).toBe('Imported shop');
		expect(page.currentProjectId).toBeNull();
		expect(page.nodes.map((n) => n.id)).toEqual(['p1', 'p2']);
		expect(page.nodes.some((n) => n.position.x !== 0 || n.position.y !== 0)).toBe(true);
		expect(toasts).toEqual([
			{
				kind: 'success',
				message: 'Imported from JSON: 2 data points, 0 components, 0 transforms, 0 tables, 1 edges.'
			}
		]);
	});

	it('refuses a broken file without touching the diagram', async () => {
		const { page, toasts } = harness();
		await page.start(editorAt());
		page.addNode(point('keep', 'Keep'));
		await page.importDiagram(new File(['version: [unclosed'], 'broken.yaml'));
		expect(page.nodes.map((n) => n.id)).toEqual(['keep']);
		expect(toasts).toHaveLength(1);
		expect(toasts[0]?.kind).toBe('error');
		expect(toasts[0]?.message).toMatch(/^Invalid YAML: /);
	});

	it('asks before exporting a strict-mode diagram with errors', async () => {
		const { page } = harness();
		await page.start(editorAt());
		page.addNode(point('e', 'Email'));
		page.setEditorMode('strict');
		const errors = page.analysis?.validation.errorCount ?? 0;
		expect(errors).toBeGreaterThan(0);
		page.exportJson();
		expect(page.confirmation?.title).toBe('Export with errors?');
		expect(page.confirmation?.confirmLabel).toBe('Export anyway');
		expect(page.confirmation?.confirmVariant).toBe('default');
		expect(page.confirmation?.message).toBe(
			`Export has ${errors} error${errors === 1 ? '' : 's'} that should be fixed.\n\nExport anyway?`
		);
	});
});
