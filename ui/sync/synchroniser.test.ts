/**
 * The synchroniser against the real local server and the stand-in cloud service.
 */
import { get } from 'svelte/store';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ProjectRecord } from '$interfaces/local-server';
import { startDesktopServer, type DesktopServer } from '$interfaces/testing/desktop-server';
import {
	startFakeCloud,
	type CloudFault,
	type CloudStep,
	type FakeCloud
} from '$interfaces/testing/fake-cloud';
import {
	createSynchroniser,
	nodeCount,
	SYNC_FAILED,
	type SyncStatus,
	type Synchroniser
} from './synchroniser';

const TOKEN = 'token-ada';
const TIMEOUT_MS = 5_000;

let server: DesktopServer;
let cloud: FakeCloud;
let lines: string[];

beforeAll(async () => {
	[server, cloud] = await Promise.all([
		startDesktopServer(),
		startFakeCloud({ accounts: [{ email: 'ada@example.com', password: 'pw', id: 'user-ada' }] })
	]);
}, 30_000);
afterAll(async () => {
	await Promise.all([server?.stop(), cloud?.close()]);
});

beforeEach(async () => {
	cloud.reset();
	cloud.tokens.set(TOKEN, 'user-ada');
	lines = [];
	const all = (await (await server.request('/api/projects')).json()) as ProjectRecord[];
	for (const project of all) {
		await server.request(`/api/projects/${encodeURIComponent(project.id)}`, { method: 'DELETE' });
	}
});
afterEach(() => {
	vi.useRealTimers();
});

function synchroniser(token: string | null = TOKEN, desktop = true): Synchroniser {
	const note =
		(level: string) =>
		(...parts: unknown[]) =>
			lines.push(`${level} ${parts.map(String).join(' ')}`);
	return createSynchroniser({
		desktop,
		localBase: server.url,
		cloudBase: cloud.url,
		token: () => token,
		requestTimeoutMs: TIMEOUT_MS,
		log: { log: note('log'), warn: note('warn') }
	});
}

const node = (id: string, label = id) => ({
	id,
	type: 'datapoint',
	position: { x: 0, y: 0 },
	data: { label, dataType: 'string', sourceType: 'captured' }
});
const canvas = (...ids: string[]) => ({ nodes: ids.map((id) => node(id)), edges: [] });
const labels = (state: unknown) =>
	(
		(typeof state === 'string' ? JSON.parse(state) : state) as {
			nodes: { data: { label: string } }[];
		}
	).nodes.map((n) => n.data.label);

/** A local project as the cloud left it: clean, last pushed now, stamped `updatedAt`. */
async function syncedProject(id: string, updatedAt: string, state: unknown = canvas('a')) {
	const answer = await server.request(`/api/projects/${id}/upsert-from-cloud`, {
		method: 'POST',
		body: { name: id, canvas_state: state, created_at: updatedAt, updated_at: updatedAt }
	});
	expect(answer.ok).toBe(true);
}

async function edit(id: string, state: unknown) {
	const answer = await server.request(`/api/projects/${encodeURIComponent(id)}`, {
		method: 'PUT',
		body: { canvas_state: state }
	});
	expect(answer.ok).toBe(true);
}

function cloudProject(id: string, updatedAt: string, state: unknown = canvas('c')) {
	cloud.projects.push({ id, name: `cloud ${id}`, canvas_state: state, updated_at: updatedAt });
}

const cloudCalls = (method: string, path: string | RegExp) =>
	cloud.requests.filter(
		(r) => r.method === method && (typeof path === 'string' ? r.path === path : path.test(r.path))
	);

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const png = (...tail: number[]) => [...PNG_SIGNATURE, ...tail];

/** Stores an image (a PNG signature and `tail`) on the local server; answers its address. */
async function localImage(tail: number[], filename: string): Promise<string> {
	const answer = await server.request('/api/images', {
		method: 'POST',
		body: {
			data: Buffer.from(png(...tail)).toString('base64'),
			filename,
			contentType: 'image/png'
		}
	});
	expect(answer.ok).toBe(true);
	return ((await answer.json()) as { url: string }).url;
}

const realTimeout = globalThis.setTimeout;
const realPause = (ms: number) => new Promise((resolve) => realTimeout(resolve, ms));

/**
 * Runs a sync to its end with fake timers: the clock moves 100 ms for every 25 ms of real time,
 * so a request the cloud never answers times out quickly while real answers still arrive first.
 */
async function settle(work: Promise<void>): Promise<void> {
	let done = false;
	void work.then(() => (done = true));
	for (let step = 0; step < 2_000 && !done; step++) {
		await realPause(25);
		await vi.advanceTimersByTimeAsync(100);
	}
	expect(done).toBe(true);
}

describe('pull', () => {
	it('brings new and newer cloud projects, never equal ones or local unpushed ones', async () => {
		const t = '2026-03-01T10:00:00.000Z';
		const later = '2026-03-01T10:00:00.001Z';
		await syncedProject('same', t);
		await syncedProject('older', t);
		await syncedProject('mine-dirty', t);
		await edit('mine-dirty', canvas('local edit'));
		cloudProject('new', t, canvas('n1', 'n2'));
		cloudProject('same', t);
		cloudProject('older', later, canvas('cloud edit'));
		cloudProject('mine-dirty', later, canvas('cloud wins?'));

		await synchroniser().syncAll();

		expect(labels((await server.project('new')).canvas_state)).toEqual(['n1', 'n2']);
		expect((await server.project('new')).dirty).toBe(0);
		expect(labels((await server.project('same')).canvas_state)).toEqual(['a']);
		expect(labels((await server.project('older')).canvas_state)).toEqual(['cloud edit']);
		expect(cloudCalls('GET', '/api/projects/same')).toEqual([]);
		// The unpushed local edit is kept and is what the cloud gets.
		const mine = await server.project('mine-dirty');
		expect(labels(mine.canvas_state)).toEqual(['local edit']);
		expect(mine.dirty).toBe(0);
		const theirs = cloud.projects.find((p) => p.id === 'mine-dirty');
		expect(labels(theirs?.canvas_state)).toContain('local edit');
	});

	it('keeps a local change made between its reading and the storing of the cloud copy', async () => {
		await syncedProject('p', '2026-03-01T10:00:00.000Z', canvas('a'));
		cloudProject('p', '2026-03-02T10:00:00.000Z', canvas('cloud edit'));
		// An agent's change lands right after the pull read the local project.
		const realFetch = globalThis.fetch;
		let raced = false;
		const spy = vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
			const answer = await realFetch(input, init);
			const url = input instanceof Request ? input.url : String(input);
			if (!raced && url === `${server.url}/api/projects/p` && (init?.method ?? 'GET') === 'GET') {
				raced = true;
				const added = await realFetch(`${server.url}/api/projects/p/entities/nodes`, {
					method: 'POST',
					headers: { 'Content-Type': 'application/json' },
					body: JSON.stringify(node('late', 'agent edit'))
				});
				expect(added.status).toBe(201);
			}
			return answer;
		});
		try {
			await synchroniser().syncAll();
		} finally {
			spy.mockRestore();
		}
		expect(raced).toBe(true);
		expect(labels((await server.project('p')).canvas_state)).toEqual(['a', 'agent edit']);
		expect(lines).toContainEqual(
			'log [Sync] Skipping pull for p: it changed here while the cloud copy was read'
		);
		// The same run pushes the agent's change.
		expect(labels(cloud.projects.find((project) => project.id === 'p')?.canvas_state)).toContain(
			'agent edit'
		);
	});

	it('does not replace a local project with an empty cloud copy', async () => {
		await syncedProject('p', '2026-03-01T10:00:00.000Z', canvas('a', 'b', 'c', 'd', 'e'));
		cloudProject('p', '2026-03-02T10:00:00.000Z', { nodes: [], edges: [] });
		await synchroniser().syncAll();
		expect(nodeCount((await server.project('p')).canvas_state)).toBe(5);
		expect(lines.some((l) => l.includes('[Sync] Skipping pull for p'))).toBe(true);
	});

	it('counts nodes of a canvas state given as text like one given as an object', () => {
		expect(nodeCount(JSON.stringify(canvas('a', 'b')))).toBe(2);
		expect(nodeCount(canvas('a', 'b'))).toBe(2);
		expect(nodeCount(undefined)).toBe(0);
		expect(nodeCount({ edges: [] })).toBe(0);
	});
});

describe('clean-up of projects gone from the cloud', () => {
	it('marks a pushed-before one synced without pushing it; pushes a never-pushed one', async () => {
		await syncedProject('gone', '2026-03-01T10:00:00.000Z');
		await edit('gone', canvas('changed after the cloud deleted it'));
		const fresh = await server.createProject('fresh', canvas('f'));

		await synchroniser().syncAll();

		expect((await server.project('gone')).dirty).toBe(0);
		expect(cloud.projects.map((p) => p.id)).toEqual([fresh.id]);
		expect(cloudCalls('POST', /\/api\/projects\/gone/)).toEqual([]);
		expect((await server.project(fresh.id)).dirty).toBe(0);
	});
});

describe('push', () => {
	it('creates a never-pushed project, then sends only later changes', async () => {
		const project = await server.createProject('P', canvas('a', 'b'));
		const sync = synchroniser();
		await sync.syncAll();
		const stored = cloud.projects.find((p) => p.id === project.id);
		expect(stored?.name).toBe('P');
		expect(labels(stored?.canvas_state)).toEqual(['a', 'b']);
		const after = await server.project(project.id);
		expect(after.dirty).toBe(0);
		expect(after.last_synced_at).toBeTruthy();
		expect(cloud.requests.every((r) => r.authorization === `Bearer ${TOKEN}`)).toBe(true);

		await edit(project.id, { nodes: [node('a', 'a2'), node('c')], edges: [] });
		await sync.syncAfterSave(project.id);
		const [incremental] = cloudCalls('POST', `/api/projects/${project.id}/sync`);
		expect(incremental?.body).toMatchObject({
			deletedNodes: ['b'],
			lastSyncedAt: after.last_synced_at
		});
		expect(labels(stored?.canvas_state).sort()).toEqual(['a2', 'c']);
		expect((await server.project(project.id)).dirty).toBe(0);
		expect(get(sync.status)).toEqual({ state: 'success', errorMessage: '' });
	});

	it('keeps a project dirty when it was saved while its push was under way, and pushes the save next', async () => {
		const project = await server.createProject('Busy', canvas('a'));
		const sync = synchroniser();
		cloud.behaviour.delay = 300;
		const run = sync.syncAll();
		// The save lands while the cloud holds the push's write back.
		for (let i = 0; i < 100 && cloudCalls('POST', '/api/projects').length === 0; i++)
			await realPause(20);
		expect(cloudCalls('POST', '/api/projects')).toHaveLength(1);
		await edit(project.id, canvas('a', 'saved during the push'));
		await run;
		expect((await server.project(project.id)).dirty).toBe(1);

		cloud.behaviour.delay = 0;
		await sync.syncAfterSave(project.id);
		const stored = cloud.projects.find((p) => p.id === project.id);
		expect(labels(stored?.canvas_state)).toEqual(['a', 'saved during the push']);
		expect((await server.project(project.id)).dirty).toBe(0);
	});

	it('uploads local-only images first and writes their cloud addresses back', async () => {
		const screenUrl = await localImage([1, 2, 3], 'shot.png');
		const imageUrl = await localImage([4, 5], 'wire.png');
		const state = {
			nodes: [
				node('a'),
				{ id: 'img', type: 'image', position: { x: 0, y: 0 }, data: { url: imageUrl } },
				{
					id: 'kept',
					type: 'image',
					position: { x: 0, y: 0 },
					data: { url: 'https://cdn.example/x.png' }
				}
			],
			edges: [],
			screens: [{ id: 's1', name: 'Home', imageUrl: screenUrl, imageFilename: 'home.png' }]
		};
		const project = await server.createProject('Images', state);

		await synchroniser().syncAll();

		expect(cloud.blobs.map((b) => [b.filename, [...b.bytes]])).toEqual([
			['home.png', png(1, 2, 3)],
			['image-img.png', png(4, 5)]
		]);
		type Stored = {
			nodes: { data: { url?: string } }[];
			screens: { imageUrl: string }[];
		};
		const local = (await server.project(project.id)).canvas_state as Stored;
		const [screenBlob, imageBlob] = cloud.blobs;
		expect(local.screens[0]?.imageUrl).toBe(screenBlob?.url);
		expect(local.nodes[1]?.data.url).toBe(imageBlob?.url);
		expect(local.nodes[2]?.data.url).toBe('https://cdn.example/x.png');
		const pushed = cloud.projects.find((p) => p.id === project.id)?.canvas_state as Stored;
		expect(pushed.screens[0]?.imageUrl).toBe(screenBlob?.url);
		expect((await server.project(project.id)).dirty).toBe(0);
	});

	it('pushes nothing of a project whose image cannot be uploaded, and keeps it dirty', async () => {
		const screenUrl = await localImage([1], 'a.png');
		const state = {
			nodes: [node('a')],
			edges: [],
			screens: [
				{ id: 's1', name: 'A', imageUrl: screenUrl },
				{ id: 's2', name: 'B', imageUrl: `${server.url}/api/images/missing.png` }
			]
		};
		const project = await server.createProject('Broken', state);
		const before = await server.project(project.id);
		const sync = synchroniser();

		await sync.syncAll();

		expect(cloud.projects).toEqual([]);
		const after = await server.project(project.id);
		expect(after.dirty).toBe(1);
		expect(after.canvas_state).toEqual(before.canvas_state);
		expect(get(sync.status)).toEqual({ state: 'error', errorMessage: SYNC_FAILED });
		expect(lines.join('\n')).toContain(
			'Cannot sync while 1 image(s) still use local-only URLs: screen:s2'
		);
	});

	it('does not push an empty local copy over a non-empty cloud one, and reports success', async () => {
		await syncedProject('p', '2026-03-01T10:00:00.000Z');
		await edit('p', { nodes: [], edges: [] });
		cloudProject('p', '2026-03-01T10:00:00.000Z', canvas('x', 'y'));
		const sync = synchroniser();
		await sync.syncAfterSave('p');
		expect(nodeCount(cloud.projects[0]?.canvas_state)).toBe(2);
		expect((await server.project('p')).dirty).toBe(1);
		expect(get(sync.status).state).toBe('success');
	});

	it('keeps a project dirty when its push fails, and the other workers carry on', async () => {
		const ids: string[] = [];
		for (let i = 0; i < 8; i++) ids.push((await server.createProject(`P${i}`, canvas('a'))).id);
		// One project the cloud refuses (it already holds a copy it will not let be replaced).
		const refused = ids[3]!;
		cloud.projects.push({ id: refused, name: 'taken', updated_at: '2000-01-01T00:00:00.000Z' });
		cloud.behaviour.faults = { update: 'error' };
		const sync = synchroniser();

		await sync.syncAll();

		expect(get(sync.status)).toEqual({ state: 'error', errorMessage: SYNC_FAILED });
		for (const id of ids) {
			expect((await server.project(id)).dirty, id).toBe(id === refused ? 1 : 0);
		}
		expect(cloud.projects).toHaveLength(8);
	});
});

describe('runs', () => {
	it('does nothing signed out or outside the desktop host', async () => {
		await server.createProject('P', canvas('a'));
		for (const sync of [synchroniser(null), synchroniser(TOKEN, false)]) {
			await sync.syncAll();
			await sync.syncAfterSave('any');
			expect(get(sync.status)).toEqual({ state: 'idle', errorMessage: '' });
		}
		expect(cloud.requests).toEqual([]);
	});

	it('makes one run of overlapping triggers, and one push after it for saves meanwhile', async () => {
		const project = await server.createProject('P', canvas('a'));
		cloud.behaviour.delay = 30;
		const sync = synchroniser();
		const states: string[] = [];
		sync.status.subscribe((s) => states.push(s.state));

		await Promise.all([
			sync.syncAll(),
			sync.syncAll(),
			sync.syncAfterSave(project.id),
			sync.syncAfterSave(project.id)
		]);

		expect(cloudCalls('GET', '/api/projects')).toHaveLength(1);
		// One push in the full run (a create), one after it for the two saves (incremental).
		expect(cloudCalls('POST', '/api/projects')).toHaveLength(1);
		expect(cloudCalls('POST', `/api/projects/${project.id}/sync`)).toHaveLength(1);
		expect(states).toEqual(['idle', 'syncing', 'success', 'syncing', 'success']);
	});

	it('shows "Sync failed (working offline)" until reset, and succeeds again later', async () => {
		const project = await server.createProject('P', canvas('a'));
		const sync = synchroniser();
		const states: SyncStatus[] = [];
		sync.status.subscribe((s) => states.push(s));
		cloud.behaviour.faults = { create: 'error' };
		await sync.syncAfterSave(project.id);
		sync.resetStatus();
		cloud.behaviour.faults = {};
		await sync.syncAfterSave(project.id);
		expect(states).toEqual([
			{ state: 'idle', errorMessage: '' },
			{ state: 'syncing', errorMessage: '' },
			{ state: 'error', errorMessage: SYNC_FAILED },
			{ state: 'idle', errorMessage: '' },
			{ state: 'syncing', errorMessage: '' },
			{ state: 'success', errorMessage: '' }
		]);
		expect((await server.project(project.id)).dirty).toBe(0);
	});

	it('never writes the token to the log', async () => {
		await server.createProject('P', canvas('a'));
		cloud.behaviour.faults = { create: 'redirect' };
		await synchroniser().syncAll();
		expect(lines.length).toBeGreaterThan(0);
		expect(lines.join('\n')).not.toContain(TOKEN);
	});
});

describe('cloud faults', () => {
	// Every step of a run meets every fault. Afterwards nothing local is lost or changed
	// except by a completed pull or push, and only completed pushes are clean.
	const steps: CloudStep[] = ['list', 'get', 'create', 'update', 'sync', 'upload'];
	const faults: CloudFault[] = ['error', 'timeout', 'redirect', 'malformed'];
	const cases = steps.flatMap((step) => faults.map((fault) => [step, fault] as const));

	it.each(cases)('%s answering %s', async (step, fault) => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'], shouldAdvanceTime: true });
		const t = '2026-03-01T10:00:00.000Z';
		// pulled: newer in the cloud; created: never pushed, with an image; updated: exists in
		// the cloud but never pushed from here; incremental: pushed before, changed since.
		await syncedProject('pulled', t, canvas('old'));
		cloudProject('pulled', '2026-03-02T10:00:00.000Z', canvas('new'));
		const imageUrl = await localImage([9], 'i.png');
		const created = await server.createProject('created', {
			nodes: [
				node('a'),
				{ id: 'img', type: 'image', position: { x: 0, y: 0 }, data: { url: imageUrl } }
			],
			edges: []
		});
		const updated = await server.createProject('updated', canvas('u'));
		cloudProject(updated.id, t, canvas('old cloud'));
		await syncedProject('incremental', t, canvas('i'));
		cloudProject('incremental', t, canvas('i'));
		await edit('incremental', canvas('i2'));

		const before = new Map<string, ProjectRecord>();
		for (const id of ['pulled', created.id, updated.id, 'incremental']) {
			before.set(id, await server.project(id));
		}
		cloud.behaviour.faults = { [step]: fault };
		const sync = synchroniser();
		await settle(sync.syncAll());

		const list = (await (await server.request('/api/projects')).json()) as ProjectRecord[];
		expect(list.map((p) => p.id).sort()).toEqual([...before.keys()].sort());
		for (const [id, old] of before) {
			const now = await server.project(id);
			const theirs = cloud.projects.find((p) => p.id === id);
			if (now.dirty === 0 && old.dirty === 1) {
				// Pushed: the cloud holds what is here.
				expect(labels(theirs?.canvas_state), id).toEqual(labels(now.canvas_state));
			} else if (old.dirty === 1) {
				// Unpushed; at most its images now live in the cloud.
				expect(labels(now.canvas_state), id).toEqual(labels(old.canvas_state));
				expect(nodeCount(now.canvas_state), id).toBe(nodeCount(old.canvas_state));
			} else {
				expect([labels(old.canvas_state), labels(theirs?.canvas_state)], id).toContainEqual(
					labels(now.canvas_state)
				);
			}
		}
		const failed = get(sync.status).state === 'error';
		// Only a list that answers with a status ends the pull quietly; every other fault fails.
		const quiet = step === 'list' && (fault === 'error' || fault === 'redirect');
		expect(failed, lines.join('\n')).toBe(!quiet);
		expect(lines.join('\n')).not.toContain(TOKEN);
		if (step === 'upload') {
			expect((await server.project(created.id)).dirty).toBe(1);
			expect(cloud.projects.some((p) => p.id === created.id)).toBe(false);
		}
	});
});
