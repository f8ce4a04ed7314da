/**
 * The local server's HTTP contract as the UI uses it (in web mode the serving site answers the
 * same paths): record types, paths, and the one request helper every caller goes through.
 */
import { apiBase } from './runtime';

/** A project as the local server stores it. List entries carry all but `canvas_state`. */
export interface ProjectRecord {
	id: string;
	name: string;
	/** The diagram document, or the same as JSON text. */
	canvas_state?: unknown;
	created_at?: string;
	updated_at: string;
	/** 1 while the project has local changes not yet pushed to the cloud. */
	dirty?: number;
	last_synced_at?: string | null;
	thumbnail_url?: string;
	/**
	 * How many writes the project has seen on this server (every write adds one). A push reads it
	 * before sending and hands it back to mark-synced, which leaves the project dirty when it moved.
	 */
	change_count?: number;
	[field: string]: unknown;
}

/**
 * The body of PUT /api/projects/{id}. `expected_updated_at` is the precondition: the `updated_at`
 * the writer last saw (as the server answered it). When the stored project's `updated_at` is
 * another instant, nothing is written and the answer is 409 with a {@link ConflictAnswer}.
 * Writers that send no precondition overwrite as before.
 */
export interface ProjectWrite {
	name?: string;
	canvas_state?: unknown;
	expected_updated_at?: string;
	[field: string]: unknown;
}

/** The 409 answer of a conditional write: the error answer plus the project as it is stored now. */
export interface ConflictAnswer extends ErrorAnswer {
	code: 'conflict';
	project: ProjectRecord;
}

/**
 * The body of POST /api/projects/{id}/mark-synced. With `change_count` (the counter the push read
 * before sending) the project is only marked clean when no write happened since; without it the
 * project is marked clean as before. The answer is the project record without `canvas_state`;
 * its `dirty` tells whether the project is now clean.
 */
export interface MarkSyncedRequest {
	change_count?: number;
}

/** GET /api/projects/{id}/changes: the entity changes since a point, each list possibly absent. */
export interface ProjectChanges {
	nodes?: unknown[];
	edges?: unknown[];
	screens?: unknown[];
	deletedNodes?: string[];
	deletedEdges?: string[];
	deletedScreens?: string[];
}

/**
 * POST /api/projects/{id}/upsert-from-cloud: the cloud copy's fields, unchanged. With
 * `expected_change_count` (the local project's `change_count` as the caller read it) an existing
 * project is only replaced when no write happened since; otherwise nothing is stored and the
 * answer is 409 with a {@link ConflictAnswer}.
 */
export interface UpsertFromCloudRequest {
	name: string;
	canvas_state: unknown;
	created_at?: string;
	updated_at: string;
	expected_change_count?: number;
}

/** What the list views read of a project. */
export type ProjectSummary = Pick<ProjectRecord, 'id' | 'name' | 'updated_at'> &
	Partial<Pick<ProjectRecord, 'dirty' | 'last_synced_at' | 'thumbnail_url'>>;

export interface AppStatus {
	firstLaunch?: unknown;
}

export const paths = {
	health: '/health',
	appStatus: '/api/app/status',
	setupComplete: '/api/app/setup-complete',
	projects: '/api/projects',
	/** One project; the id is opaque and travels encoded, so it always names one path. */
	project: (id: string) => `/api/projects/${encodeURIComponent(id)}`,
	/** The projects with unpushed local changes. */
	dirtyProjects: '/api/projects?dirty=1',
	/**
	 * A project's entity changes since its last push. `since` is the stored `last_synced_at`; it is
	 * encoded, so an offset's "+" arrives as written.
	 */
	projectChanges: (id: string, since: string) =>
		`/api/projects/${encodeURIComponent(id)}/changes?since=${encodeURIComponent(since)}`,
	/** Stores the cloud's copy of a project, clean (POST). */
	upsertFromCloud: (id: string) => `/api/projects/${encodeURIComponent(id)}/upsert-from-cloud`,
	/** Marks a project pushed (POST, body {@link MarkSyncedRequest}). */
	markSynced: (id: string) => `/api/projects/${encodeURIComponent(id)}/mark-synced`,
	/** One text file on this machine, by its path. */
	localFile: (path: string) => `/api/local-files?path=${encodeURIComponent(path)}`,
	/** The files of a folder on this machine. */
	localFolder: (directory: string) => `/api/local-files?scan=${encodeURIComponent(directory)}`
};

/** GET /api/local-files?path= */
export interface LocalFileAnswer {
	content: string;
}

/** GET /api/local-files?scan= */
export interface LocalFolderAnswer {
	files: string[];
}

/**
 * How the local server answers every failure, whatever the path: a message for people
 * (shown as it stands, for example "The disk is full; nothing was changed") and a stable
 * code ("not-found", "bad-request", "too-large", "storage-full", "busy", ...).
 */
export interface ErrorAnswer {
	error: string;
	code: string;
}

/**
 * A request the server answered with a failure. The message is the server's own when its
 * answer is an error answer, otherwise the caller's text for that failure.
 */
export class ServerError extends Error {
	override readonly name = 'ServerError';
	constructor(
		message: string,
		/** The HTTP status. */
		readonly status: number,
		/** The server's code; null when the answer was no error answer. */
		readonly code: string | null = null
	) {
		super(message);
	}
}

/**
 * The error answer a failed response's body holds, given as parsed JSON or as text; null when
 * it holds none (not JSON, no `error` text). A missing `code` reads as "".
 */
export function errorAnswerIn(body: unknown): ErrorAnswer | null {
	if (typeof body === 'string') {
		try {
			body = JSON.parse(body);
		} catch {
			return null;
		}
	}
	if (typeof body !== 'object' || body === null) return null;
	const { error, code } = body as Partial<Record<keyof ErrorAnswer, unknown>>;
	if (typeof error !== 'string' || error.trim() === '') return null;
	return { error, code: typeof code === 'string' ? code : '' };
}

/** The error answer of a failed response, or null when its body is none or cannot be read. */
export async function readErrorAnswer(response: Response): Promise<ErrorAnswer | null> {
	try {
		return errorAnswerIn(await response.text());
	} catch {
		return null;
	}
}

/**
 * The error a failed response stands for: the server's own message when it answered one,
 * otherwise `fallback`.
 */
export async function failureOf(response: Response, fallback: string): Promise<ServerError> {
	const answer = await readErrorAnswer(response);
	return new ServerError(answer?.error ?? fallback, response.status, answer?.code || null);
}

export interface ApiRequest {
	method?: 'GET' | 'POST' | 'PUT' | 'PATCH' | 'DELETE';
	/** Sent as JSON, with the Content-Type "application/json". */
	body?: unknown;
	signal?: AbortSignal;
	/** Defaults to the API base of the current mode. */
	base?: string;
}

/**
 * One request to the API base. Bodies are JSON; no credentials travel to the local server (it
 * is another origin than the page), while on the web the serving site gets its own cookies.
 */
export function apiRequest(path: string, request: ApiRequest = {}): Promise<Response> {
	const { method = 'GET', body, signal, base = apiBase() } = request;
	const init: RequestInit = { method, signal };
	if (body !== undefined) {
		init.headers = { 'Content-Type': 'application/json' };
		init.body = JSON.stringify(body);
	}
	return fetch(base + path, init);
}

/** The body of POST /api/app/setup-complete: who finished set-up (always the desktop user). */
export interface SetupCompleteRequest {
	cloudUserId: string;
}

/** Tells the local server that first-run set-up is done, so later starts are no first launch. */
export async function completeSetup(request: ApiRequest = {}): Promise<void> {
	const body: SetupCompleteRequest = { cloudUserId: 'desktop-user' };
	const response = await apiRequest(paths.setupComplete, { ...request, method: 'POST', body });
	if (!response.ok) throw await failureOf(response, 'Failed to complete setup');
}

/**
 * Whether the local server reports a first start. Only the boolean true counts; a failed
 * request or an unreadable answer counts as no first start.
 */
export async function readFirstLaunch(request: ApiRequest = {}): Promise<boolean> {
	try {
		const response = await apiRequest(paths.appStatus, request);
		const status = (await response.json()) as AppStatus | null;
		return status?.firstLaunch === true;
	} catch {
		return false;
	}
}
