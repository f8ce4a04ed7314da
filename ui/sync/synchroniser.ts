/**
 * The synchroniser: moves whole projects down from the cloud service (pull) and local changes
 * up to it (push), uploading images that exist only on this machine first, and publishes one
 * sync status. It runs only inside the desktop host with a desktop session token.
 *
 * Its rules, each for a reason:
 * - Runs never overlap. A `syncAll` started while one runs joins it; anything else waits for the
 *   running one and then runs once for every trigger that came meanwhile.
 * - A cloud copy never replaces a local project that has unpushed changes; such a project is
 *   pushed instead.
 * - A push hands the change counter it read to mark-synced, so a save made during the push keeps
 *   the project dirty for the next run.
 * - Every request has a time limit, and a redirect from the cloud is a failed request.
 * - Entry points never throw: the outcome is the status, the reason is logged (without the token).
 */
import { writable, type Readable } from 'svelte/store';
import {
	cloudPaths,
	cloudSyncRequest,
	type BlobUploadAnswer,
	type CloudProject,
	type CloudProjectSummary,
	type CloudSyncAnswer,
	type CloudSyncRequest
} from '$interfaces/cloud';
import {
	apiRequest,
	paths,
	type MarkSyncedRequest,
	type ProjectChanges,
	type ProjectRecord,
	type UpsertFromCloudRequest
} from '$interfaces/local-server';
import { inPool } from './pool';

export type SyncState = 'idle' | 'syncing' | 'success' | 'error';

export interface SyncStatus {
	state: SyncState;
	/** Empty except in "error". */
	errorMessage: string;
}

/** What the user sees of any failed run; the reason goes to the log. */
export const SYNC_FAILED = 'Sync failed (working offline)';

/** How many projects are pulled or pushed at once. */
export const SYNC_WORKERS = 3;

export interface SynchroniserOptions {
	/** Inside the desktop host; outside it nothing ever runs. */
	desktop: boolean;
	/** The local server. */
	localBase: string;
	/** The cloud service. */
	cloudBase: string;
	/** The desktop session's bearer token, read at the start of each run. */
	token(): string | null | undefined | Promise<string | null | undefined>;
	/** How long one request (answer and body) may take. */
	requestTimeoutMs?: number;
	log?: Pick<Console, 'log' | 'warn'>;
}

export interface Synchroniser {
	readonly status: Readable<SyncStatus>;
	/** Pull, then push every project with unpushed changes. Never throws. */
	syncAll(): Promise<void>;
	/** Pushes one project (after an explicit save). Never throws. */
	syncAfterSave(projectId: string): Promise<void>;
	/** Back to "idle" (Retry does this before it pushes again). */
	resetStatus(): void;
}

/** A URL whose image exists only on this machine. */
export function isLocalOnlyUrl(url: unknown): url is string {
	return (
		typeof url === 'string' &&
		(url.startsWith('blob:') ||
			url.startsWith('http://localhost:') ||
			url.startsWith('http://127.0.0.1:'))
	);
}

type Json = Record<string, unknown>;

const isRecord = (value: unknown): value is Json =>
	typeof value === 'object' && value !== null && !Array.isArray(value);

/** A canvas state as an object: the text form is parsed (and fails when it is no JSON). */
export function canvasOf(state: unknown): Json {
	const value = typeof state === 'string' ? (JSON.parse(state) as unknown) : state;
	return isRecord(value) ? value : {};
}

/** The number of nodes of a canvas state, in either form; 0 when there are none. */
export function nodeCount(state: unknown): number {
	const nodes = canvasOf(state).nodes;
	return Array.isArray(nodes) ? nodes.length : 0;
}

/** Whether `a` is a later instant than `b`; false when either cannot be read. */
export function isLater(a: unknown, b: unknown): boolean {
	if (typeof a !== 'string' || typeof b !== 'string') return false;
	const left = Date.parse(a);
	const right = Date.parse(b);
	return !Number.isNaN(left) && !Number.isNaN(right) && left > right;
}

function messageOf(error: unknown): string {
	return error instanceof Error ? error.message : String(error);
}

interface Answer {
	status: number;
	ok: boolean;
	bytes: Uint8Array;
	type: string;
}

interface Batch {
	all: boolean;
	ids: string[];
	done: Promise<void>;
	finish: () => void;
}

function newBatch(): Batch {
	let finish = () => {};
	const done = new Promise<void>((resolve) => (finish = resolve));
	return { all: false, ids: [], done, finish };
}

export function createSynchroniser(options: SynchroniserOptions): Synchroniser {
	const { desktop, localBase, cloudBase, requestTimeoutMs = 30_000 } = options;
	const log = options.log ?? console;
	const status = writable<SyncStatus>({ state: 'idle', errorMessage: '' });

	/** One request and its whole body, within the time limit. */
	async function exchange(what: string, send: (signal: AbortSignal) => Promise<Response>) {
		const controller = new AbortController();
		const timer = setTimeout(() => controller.abort(), requestTimeoutMs);
		try {
			const response = await send(controller.signal);
			const bytes = new Uint8Array(await response.arrayBuffer());
			const answer: Answer = {
				status: response.status,
				ok: response.ok,
				bytes,
				type: response.headers.get('content-type') ?? ''
			};
			return answer;
		} catch (error) {
			if (controller.signal.aborted) {
				throw new Error(`${what} did not answer within ${requestTimeoutMs} ms`);
			}
			throw new Error(`${what} failed: ${messageOf(error)}`);
		} finally {
			clearTimeout(timer);
		}
	}

	function json<T>(answer: Answer, what: string): T {
		try {
			return JSON.parse(new TextDecoder().decode(answer.bytes)) as T;
		} catch {
			throw new Error(`${what}: the answer is not JSON`);
		}
	}

	/** A cloud write's answer must be empty or JSON: anything else is a broken answer. */
	function readable(answer: Answer, what: string): unknown {
		return answer.bytes.length === 0 ? undefined : json(answer, what);
	}

	const local = (
		path: string,
		init: { method?: 'GET' | 'POST' | 'PUT'; body?: unknown } = {}
	): Promise<Answer> =>
		exchange(`The local server (${init.method ?? 'GET'} ${path})`, (signal) =>
			apiRequest(path, { ...init, base: localBase, signal })
		);

	const cloud = (
		token: string,
		path: string,
		init: { method?: 'GET' | 'POST' | 'PUT'; body?: unknown } = {}
	): Promise<Answer> =>
		exchange(`The cloud service (${init.method ?? 'GET'} ${path})`, (signal) =>
			cloudSyncRequest(path, { ...init, token, base: cloudBase, signal })
		);

	// ---- Pull -------------------------------------------------------------------------------

	function summaries<T extends { id: string }>(value: unknown, what: string): T[] {
		if (!Array.isArray(value)) throw new Error(`${what} is not a list`);
		return value.filter((entry): entry is T => isRecord(entry) && typeof entry.id === 'string');
	}

	async function pullOne(
		token: string,
		entry: CloudProjectSummary,
		mine: ProjectRecord | undefined
	): Promise<void> {
		const answer = await cloud(token, cloudPaths.project(entry.id));
		if (!answer.ok) {
			log.log(`[Sync] Cloud project ${entry.id} not readable (${answer.status}); not pulled`);
			return;
		}
		const copy = json<CloudProject>(answer, `Cloud project ${entry.id}`);
		if (!isRecord(copy) || copy.canvas_state === undefined || copy.canvas_state === null) {
			throw new Error(`Cloud project ${entry.id} has no canvas_state`);
		}
		const cloudNodes = nodeCount(copy.canvas_state);
		let expected: number | undefined;
		if (mine) {
			// Read again just before replacing: a save since the list makes it the newer copy.
			const current = await local(paths.project(entry.id));
			if (current.ok) {
				const record = json<ProjectRecord>(current, `Local project ${entry.id}`);
				if (typeof record.change_count === 'number') expected = record.change_count;
				if (record.dirty === 1) {
					log.log(`[Sync] Skipping pull for ${entry.id}: it has local changes not yet pushed`);
					return;
				}
				const localNodes = nodeCount(record.canvas_state);
				if (cloudNodes === 0 && localNodes > 0) {
					log.warn(
						`[Sync] Skipping pull for ${entry.id}: the cloud copy is empty and the local one has ${localNodes} nodes`
					);
					return;
				}
			}
		}
		const body: UpsertFromCloudRequest = {
			name: typeof copy.name === 'string' ? copy.name : (mine?.name ?? ''),
			canvas_state: copy.canvas_state,
			created_at: copy.created_at,
			updated_at: copy.updated_at,
			// A write between that reading and this one keeps the local project.
			...(expected === undefined ? {} : { expected_change_count: expected })
		};
		const stored = await local(paths.upsertFromCloud(entry.id), { method: 'POST', body });
		if (stored.status === 409) {
			log.log(
				`[Sync] Skipping pull for ${entry.id}: it changed here while the cloud copy was read`
			);
			return;
		}
		if (!stored.ok) {
			throw new Error(`Failed to store the cloud copy of ${entry.id}: ${stored.status}`);
		}
	}

	/** The pull; answers the ids the cloud listed, or null when it could not list them. */
	async function pull(token: string): Promise<Set<string> | null> {
		const [cloudList, localList] = await Promise.all([
			cloud(token, cloudPaths.projects),
			local(paths.projects)
		]);
		if (!cloudList.ok || !localList.ok) {
			log.warn(
				`[Sync] Pull skipped: the cloud list answered ${cloudList.status}, the local list ${localList.status}`
			);
			return null;
		}
		const theirs = summaries<CloudProjectSummary>(
			json(cloudList, 'The cloud project list'),
			'The cloud project list'
		);
		const ours = summaries<ProjectRecord>(
			json(localList, 'The local project list'),
			'The local project list'
		);
		const byId = new Map(ours.map((project) => [project.id, project]));
		const selected = theirs.filter((entry) => {
			const mine = byId.get(entry.id);
			if (mine && !isLater(entry.updated_at, mine.updated_at)) return false;
			if (mine?.dirty === 1) {
				log.log(`[Sync] Skipping pull for ${entry.id}: it has local changes not yet pushed`);
				return false;
			}
			return true;
		});
		await inPool(selected, SYNC_WORKERS, (entry) => pullOne(token, entry, byId.get(entry.id)));

		// Projects deleted in the cloud are not uploaded again; one never pushed still is.
		const inCloud = new Set(theirs.map((entry) => entry.id));
		for (const project of ours) {
			if (inCloud.has(project.id) || project.dirty !== 1 || !project.last_synced_at) continue;
			await markSynced(project.id, project.change_count);
		}
		return inCloud;
	}

	// ---- Push -------------------------------------------------------------------------------

	async function markSynced(id: string, changeCount: unknown): Promise<void> {
		const body: MarkSyncedRequest =
			typeof changeCount === 'number' ? { change_count: changeCount } : {};
		const answer = await local(paths.markSynced(id), { method: 'POST', body });
		if (!answer.ok) throw new Error(`Failed to mark project ${id} synced: ${answer.status}`);
	}

	/** Uploads one image; its cloud address, or null when it was given up on. */
	async function upload(token: string, url: string, filename: string): Promise<string | null> {
		try {
			const image = await exchange(`Reading ${filename}`, (signal) =>
				fetch(url, { signal, credentials: 'omit' })
			);
			if (!image.ok) {
				log.warn(`[Sync] Could not read image ${filename} at ${url}: ${image.status}`);
				return null;
			}
			const form = new FormData();
			const type = image.type || 'application/octet-stream';
			form.append('file', new Blob([image.bytes as BlobPart], { type }), filename);
			const stored = await cloud(token, cloudPaths.blobUpload, { method: 'POST', body: form });
			if (!stored.ok) {
				log.warn(`[Sync] Could not upload image ${filename}: ${stored.status}`);
				return null;
			}
			const address = json<BlobUploadAnswer>(stored, `Upload of ${filename}`)?.url;
			if (typeof address !== 'string' || address === '') {
				log.warn(`[Sync] Upload of ${filename} answered no address`);
				return null;
			}
			return address;
		} catch (error) {
			log.warn(`[Sync] Could not upload image ${filename}:`, messageOf(error));
			return null;
		}
	}

	/** Uploads the local-only images; the state with their cloud addresses, or null when none. */
	async function uploadImages(token: string, state: Json): Promise<Json | null> {
		const next = structuredClone(state);
		const failed: string[] = [];
		let replaced = false;
		const screens = Array.isArray(next.screens) ? next.screens : [];
		for (const screen of screens) {
			if (!isRecord(screen) || !isLocalOnlyUrl(screen.imageUrl)) continue;
			const id = String(screen.id);
			const name =
				typeof screen.imageFilename === 'string' && screen.imageFilename !== ''
					? screen.imageFilename
					: `screen-${id}.png`;
			const address = await upload(token, screen.imageUrl, name);
			if (address === null) failed.push(`screen:${id}`);
			else {
				screen.imageUrl = address;
				replaced = true;
			}
		}
		const nodes = Array.isArray(next.nodes) ? next.nodes : [];
		for (const node of nodes) {
			if (!isRecord(node) || node.type !== 'image' || !isRecord(node.data)) continue;
			if (!isLocalOnlyUrl(node.data.url)) continue;
			const id = String(node.id);
			const name =
				typeof node.data.filename === 'string' && node.data.filename !== ''
					? node.data.filename
					: `image-${id}.png`;
			const address = await upload(token, node.data.url, name);
			if (address === null) failed.push(`image-node:${id}`);
			else {
				node.data.url = address;
				replaced = true;
			}
		}
		if (failed.length > 0) {
			throw new Error(
				`Cannot sync while ${failed.length} image(s) still use local-only URLs: ${failed.join(', ')}`
			);
		}
		return replaced ? next : null;
	}

	/**
	 * Pushes one project. `listed` is what the cloud listed in this run: a project it did not
	 * list is created without asking for it first.
	 */
	async function pushOne(token: string, id: string, listed: Set<string> | null): Promise<void> {
		const read = await local(paths.project(id));
		if (!read.ok) throw new Error(`Failed to fetch local project ${id}: ${read.status}`);
		const record = json<ProjectRecord>(read, `Local project ${id}`);
		let state = canvasOf(record.canvas_state);
		let changeCount = record.change_count;
		const lastSyncedAt = record.last_synced_at ?? null;

		// Only "not found" means the cloud has no copy; any other failure says nothing, and a
		// create on a guess could make a second cloud copy.
		const theirs = listed?.has(id) === false ? null : await cloud(token, cloudPaths.project(id));
		if (theirs && !theirs.ok && theirs.status !== 404) {
			throw new Error(`Failed to read cloud project ${id}: ${theirs.status}`);
		}
		const exists = theirs?.ok === true;
		if (theirs && exists && nodeCount(state) === 0) {
			const cloudNodes = nodeCount(json<CloudProject>(theirs, `Cloud project ${id}`)?.canvas_state);
			if (cloudNodes > 0) {
				log.warn(
					`[Sync] Blocking push for ${id}: the local copy is empty and the cloud one has ${cloudNodes} nodes`
				);
				return;
			}
		}

		const withCloudImages = await uploadImages(token, state);
		if (withCloudImages) {
			// Written only if nobody saved since it was read; otherwise the next run starts over.
			const stored = await local(paths.project(id), {
				method: 'PUT',
				body: { canvas_state: withCloudImages, expected_updated_at: record.updated_at }
			});
			if (!stored.ok) {
				throw new Error(
					stored.status === 409
						? `Project ${id} changed while its images were uploaded; it is pushed next time`
						: `Failed to store the cloud image addresses of ${id}: ${stored.status}`
				);
			}
			const after = json<ProjectRecord>(stored, `Local project ${id}`);
			if (typeof after?.change_count === 'number') changeCount = after.change_count;
			state = withCloudImages;
		}

		if (!exists || lastSyncedAt === null) {
			const body = { id, name: record.name, canvas_state: state };
			const pushed = exists
				? await cloud(token, cloudPaths.project(id), { method: 'PUT', body })
				: await cloud(token, cloudPaths.projects, { method: 'POST', body });
			if (!pushed.ok) throw new Error(`Failed to push project ${id} to cloud: ${pushed.status}`);
			readable(pushed, `Push of ${id}`);
		} else {
			const changes = await local(paths.projectChanges(id, lastSyncedAt));
			if (!changes.ok) throw new Error(`Failed to get changes: ${changes.status}`);
			const since = json<ProjectChanges>(changes, `Changes of ${id}`) ?? {};
			const list = <T>(value: T[] | undefined): T[] => (Array.isArray(value) ? value : []);
			const body: CloudSyncRequest = {
				nodes: list(since.nodes),
				edges: list(since.edges),
				screens: list(since.screens),
				deletedNodes: list(since.deletedNodes),
				deletedEdges: list(since.deletedEdges),
				deletedScreens: list(since.deletedScreens),
				lastSyncedAt
			};
			const synced = await cloud(token, cloudPaths.projectSync(id), { method: 'POST', body });
			if (!synced.ok) {
				throw new Error(`Failed to incremental sync project ${id}: ${synced.status}`);
			}
			const counts = (readable(synced, `Incremental sync of ${id}`) as CloudSyncAnswer | undefined)
				?.synced;
			log.log('[Sync] Incremental sync complete:', JSON.stringify(counts ?? {}));
		}
		await markSynced(id, changeCount);
	}

	async function pushAll(token: string, listed: Set<string> | null): Promise<void> {
		const answer = await local(paths.dirtyProjects);
		if (!answer.ok) {
			log.warn(`[Sync] Push skipped: the local dirty list answered ${answer.status}`);
			return;
		}
		const dirty = summaries<ProjectRecord>(json(answer, 'The dirty list'), 'The dirty list');
		await inPool(dirty, SYNC_WORKERS, (project) => pushOne(token, project.id, listed));
	}

	// ---- Runs -------------------------------------------------------------------------------

	async function run(batch: Batch): Promise<void> {
		const token = await Promise.resolve(options.token()).catch(() => null);
		if (!token) return;
		status.set({ state: 'syncing', errorMessage: '' });
		let failed = false;
		if (batch.all) {
			let listed: Set<string> | null = null;
			try {
				listed = await pull(token);
			} catch (error) {
				log.warn('[Sync] Cloud pull failed (working offline):', messageOf(error));
				failed = true;
			}
			try {
				await pushAll(token, listed);
			} catch (error) {
				log.warn('[Sync] Cloud push failed (working offline):', messageOf(error));
				failed = true;
			}
		} else {
			for (const id of batch.ids) {
				try {
					await pushOne(token, id, null);
				} catch (error) {
					log.warn('[Sync] Cloud push after save failed (working offline):', messageOf(error));
					failed = true;
				}
			}
		}
		status.set(
			failed
				? { state: 'error', errorMessage: SYNC_FAILED }
				: { state: 'success', errorMessage: '' }
		);
	}

	let running: Batch | null = null;
	let waiting: Batch | null = null;

	function start(batch: Batch): void {
		running = batch;
		void run(batch)
			.catch((error: unknown) => log.warn('[Sync] Run failed:', messageOf(error)))
			.finally(() => {
				batch.finish();
				running = null;
				const next = waiting;
				waiting = null;
				if (next) start(next);
			});
	}

	function trigger(add: (batch: Batch) => void): Promise<void> {
		const batch = running ? (waiting ??= newBatch()) : newBatch();
		add(batch);
		if (!running) start(batch);
		return batch.done;
	}

	async function hasToken(): Promise<boolean> {
		if (!desktop) return false;
		return Boolean(await Promise.resolve(options.token()).catch(() => null));
	}

	return {
		status: { subscribe: status.subscribe },
		async syncAll() {
			if (!(await hasToken())) return;
			// A full run under way covers what this one would do.
			if (running?.all && !waiting) return running.done;
			return trigger((batch) => {
				batch.all = true;
				batch.ids = [];
			});
		},
		async syncAfterSave(projectId) {
			if (!(await hasToken())) return;
			return trigger((batch) => {
				if (!batch.all && !batch.ids.includes(projectId)) batch.ids.push(projectId);
			});
		},
		resetStatus() {
			status.set({ state: 'idle', errorMessage: '' });
		}
	};
}
