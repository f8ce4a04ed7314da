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
	[field: string]: unknown;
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
	project: (id: string) => `/api/projects/${encodeURIComponent(id)}`
};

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
