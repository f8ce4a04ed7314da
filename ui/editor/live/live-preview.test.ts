/**
 * The live preview applying the change stream to a real editor page (its write path, the
 * real WebAssembly engine), with fake timers for the highlights and the reload throttle.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { testEngine } from '$engine/testing';
import type { DiagramNode } from '$interfaces/diagram';
import { EditorPage } from '../page/editor-page.svelte';
import { memorySnapshotStore } from '../page/snapshot';
import { LivePreview, type EventStream, type LiveEvent } from './live-preview';

const engine = testEngine();

const point = (id: string, label: string): DiagramNode => ({
	id,
	type: 'datapoint',
	position: { x: 0, y: 0 },
	data: { label, type: 'string', source: 'captured' }
});

interface Setup {
	page: EditorPage;
	live: LivePreview;
	stream: EventStream & { url: string; closed: boolean };
	reloads: string[];
	logs: unknown[][];
}

async function setup(): Promise<Setup> {
	const reloads: string[] = [];
	const logs: unknown[][] = [];
	let stream: Setup['stream'] | undefined;
	const live = new LivePreview({
		base: 'http://127.0.0.1:3456',
		token: () => 'secret token',
		open: (url) => {
			stream = {
				url,
				closed: false,
				onopen: null,
				onmessage: null,
				onerror: null,
				close() {
					this.closed = true;
				}
			};
			return stream;
		},
		normaliseEdges: (edges) => engine.normaliseEdges(edges),
		log: {
			log: (...args: unknown[]) => logs.push(args),
			error: (...args: unknown[]) => logs.push(args)
		}
	});
	const page = new EditorPage({
		engine: () => engine,
		projects: {
			listProjects: async () => [],
			getProject: async (id) => {
				reloads.push(id);
				return {
					id,
					name: 'Live',
					created_at: '',
					updated_at: '',
					canvas_state: { nodes: [point('a', 'A'), point('b', 'B')], edges: [] }
				};
			},
			createProject: async () => {
				throw new Error('unused');
			},
			updateProject: async () => {
				throw new Error('unused');
			}
		},
		snapshots: memorySnapshotStore(),
		desktop: false,
		localBase: 'http://127.0.0.1:9',
		cloudBase: 'http://127.0.0.1:9',
		replaceAddress: () => {},
		goto: () => {},
		notify: { error: () => {}, success: () => {}, info: () => {}, warning: () => {} },
		memory: { lastFingerprint: '', serverTime: null },
		live
	});
	await page.start(new URL('http://127.0.0.1:4173/editor?project=p1'));
	reloads.length = 0;
	return { page, live, stream: stream!, reloads, logs };
}

const send = (live: LivePreview, event: LiveEvent) => live.apply(event);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the live preview', () => {
	it('follows the project with the token in the address only, never in the log', async () => {
		const { page, stream, logs } = await setup();
		expect(stream.url).toBe('http://127.0.0.1:3456/api/projects/p1/events?token=secret%20token');
		expect(JSON.stringify(logs)).not.toContain('secret');
		expect(page.liveState).toBe('connecting');
		stream.onopen?.(new Event('open'));
		expect(page.liveState).toBe('connected');
		stream.onerror?.(new Event('error'));
		expect(page.liveState).toBe('reconnecting');
		stream.onmessage?.({ data: '{"type":"connected"}' } as MessageEvent);
		expect(page.liveState).toBe('connected');
		stream.onmessage?.({ data: 'not json' } as MessageEvent);
		expect(logs.at(-1)?.[0]).toBe('[LivePreview] Failed to parse event:');
		page.stopLive();
		expect(stream.closed).toBe(true);
		expect(page.liveState).toBe('off');
	});

	it('creates a node once, highlights it, and the user cannot undo it', async () => {
		const { page, live } = await setup();
		const entity = { id: 'n', type: 'component', data: { label: 'From Claude' } };
		send(live, { type: 'node:created', entity });
		send(live, { type: 'node:created', entity: { ...entity, data: { label: 'again' } } });
		const created = page.nodes.find((n) => n.id === 'n')!;
		expect(created).toMatchObject({
			position: { x: 0, y: 0 },
			class: 'live-inserted',
			data: { label: 'From Claude' }
		});
		expect(page.canUndo).toBe(false);
		expect(page.autosavePending).toBe(false);
		// Analysed once, after the node is drawn; clearing its highlight is not analysed.
		const analyse = vi.spyOn(engine, 'analyse');
		await vi.advanceTimersByTimeAsync(150);
		expect(analyse).toHaveBeenCalledTimes(1);
		await vi.advanceTimersByTimeAsync(600);
		expect(page.nodes.find((n) => n.id === 'n')?.class).toBe('');
		expect(analyse).toHaveBeenCalledTimes(1);
		analyse.mockRestore();
	});

	it('two updates within 400 ms leave one highlight, cleared 400 ms after the second', async () => {
		const { page, live } = await setup();
		send(live, { type: 'node:updated', entityId: 'a', entity: { data: { type: 'number' } } });
		await vi.advanceTimersByTimeAsync(300);
		send(live, { type: 'node:updated', entityId: 'a', entity: { position: { x: 5, y: 6 } } });
		await vi.advanceTimersByTimeAsync(300);
		const a = () => page.nodes.find((n) => n.id === 'a')!;
		expect(a().class).toBe('live-updated');
		expect(a()).toMatchObject({ position: { x: 5, y: 6 }, data: { label: 'A', type: 'number' } });
		await vi.advanceTimersByTimeAsync(100);
		expect(a().class).toBe('');
	});

	it('highlights ending close together are cleared in one change, the first at once', async () => {
		const { page, live } = await setup();
		const changes = vi.spyOn(page, 'change');
		for (const [i, id] of ['x', 'y', 'z'].entries()) {
			send(live, { type: 'node:created', entity: { id, data: { label: id } } });
			if (i < 2) await vi.advanceTimersByTimeAsync(100);
		}
		await vi.advanceTimersByTimeAsync(50);
		send(live, { type: 'node:updated', entityId: 'a', entity: { data: { label: 'A2' } } });
		const highlighted = () => page.nodes.filter((n) => n.class).map((n) => n.id);
		changes.mockClear();
		// x ends 600 ms after it arrived: nothing was cleared lately, so it is cleared then.
		await vi.advanceTimersByTimeAsync(350);
		expect(highlighted()).toEqual(['a', 'y', 'z']);
		// y, z and a (400 ms after its update) end within the next 250 ms and go together.
		await vi.advanceTimersByTimeAsync(249);
		expect(highlighted()).toEqual(['a', 'y', 'z']);
		await vi.advanceTimersByTimeAsync(1);
		expect(highlighted()).toEqual([]);
		expect(changes.mock.calls.map(([patch]) => patch.upsertNodes?.map((n) => n.id))).toEqual([
			['x'],
			['a', 'y', 'z']
		]);
		expect(changes.mock.calls.every(([, options]) => options?.displayOnly)).toBe(true);
		// A highlight renewed while waiting for its clearing waits for its new end.
		send(live, { type: 'node:updated', entityId: 'b', entity: { data: { label: 'B2' } } });
		await vi.advanceTimersByTimeAsync(400);
		send(live, { type: 'node:updated', entityId: 'b', entity: { data: { label: 'B3' } } });
		await vi.advanceTimersByTimeAsync(300);
		expect(highlighted()).toEqual(['b']);
		await vi.advanceTimersByTimeAsync(100);
		expect(highlighted()).toEqual([]);
	});

	it('a deleted node takes its edges and the listed ones along', async () => {
		const { page, live } = await setup();
		send(live, { type: 'node:created', entity: { id: 'c', data: { label: 'C' } } });
		for (const [id, source, target] of [
			['ab', 'a', 'b'],
			['bc', 'b', 'c'],
			['ca', 'c', 'a']
		]) {
			send(live, { type: 'edge:created', entity: { id, source, target, type: 'flows-to' } });
		}
		expect(page.edges.find((e) => e.id === 'ab')?.data).toMatchObject({
			edgeType: 'flows-to',
			_liveInserted: true
		});
		send(live, { type: 'node:deleted', entityId: 'a', removedEdgeIds: ['bc'] });
		expect(page.nodes.map((n) => n.id)).toEqual(['b', 'c']);
		expect(page.edges).toEqual([]);
		// A pending highlight of a removed edge changes nothing when it fires.
		await vi.advanceTimersByTimeAsync(800);
		expect(page.edges).toEqual([]);
	});

	it('reloads on state changes at most once in 2 s, and moves the server time for any type', async () => {
		const { page, live, reloads } = await setup();
		send(live, { type: 'state:changed' });
		await vi.advanceTimersByTimeAsync(1000);
		send(live, { type: 'state:changed' });
		await vi.advanceTimersByTimeAsync(1500);
		send(live, { type: 'state:changed' });
		await vi.advanceTimersByTimeAsync(0);
		expect(reloads).toEqual(['p1', 'p1']);
		send(live, { type: 'something:new', timestamp: '2026-12-15T10:00:00.000Z' });
		expect(page.serverTime).toBe('2026-12-15T10:00:00.000Z');
	});

	it('after stop, a pending highlight that fires changes nothing', async () => {
		const { page, live } = await setup();
		send(live, { type: 'node:updated', entityId: 'b', entity: { data: { label: 'B2' } } });
		live.stop();
		await vi.advanceTimersByTimeAsync(1000);
		expect(page.nodes.find((n) => n.id === 'b')?.class).toBe('live-updated');
		// Nor does one waiting for a batched clearing.
		page.startLive('p1');
		send(live, { type: 'node:updated', entityId: 'a', entity: { data: { label: 'A2' } } });
		await vi.advanceTimersByTimeAsync(400);
		send(live, { type: 'node:updated', entityId: 'b', entity: { data: { label: 'B3' } } });
		await vi.advanceTimersByTimeAsync(399);
		live.stop();
		await vi.advanceTimersByTimeAsync(1000);
		expect(page.nodes.find((n) => n.id === 'b')?.class).toBe('live-updated');
	});
});
