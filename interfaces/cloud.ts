/**
 * The cloud service's contract as the desktop session uses it: the authentication endpoints
 * under "/api/auth", called with a bearer token rather than cookies.
 */
import { cloudBase } from './runtime';

export const cloudPaths = {
	getSession: '/api/auth/get-session',
	signInEmail: '/api/auth/sign-in/email',
	signUpEmail: '/api/auth/sign-up/email',
	signInSocial: '/api/auth/sign-in/social',
	signOut: '/api/auth/sign-out',
	/** The signed-in user's projects (GET list, POST create). */
	projects: '/api/projects',
	/** One cloud project (GET, PUT); the id travels encoded. */
	project: (id: string) => `/api/projects/${encodeURIComponent(id)}`,
	/** The incremental push of one project's entity changes (POST). */
	projectSync: (id: string) => `/api/projects/${encodeURIComponent(id)}/sync`,
	/** The cloud's image store (POST, multipart field "file"). */
	blobUpload: '/api/blob/upload'
};

/** A cloud list entry: what the synchroniser compares with the local list. */
export interface CloudProjectSummary {
	id: string;
	updated_at: string;
	[field: string]: unknown;
}

/** A cloud project as GET /api/projects/{id} answers it. */
export interface CloudProject extends CloudProjectSummary {
	name: string;
	/** The diagram document, or the same as JSON text. */
	canvas_state: unknown;
	created_at?: string;
}

/** The body of POST /api/projects and PUT /api/projects/{id}: the whole project. */
export interface CloudProjectWrite {
	id: string;
	name: string;
	canvas_state: unknown;
}

/** The entity changes of one project since its last push, and where they start. */
export interface CloudSyncRequest {
	nodes: unknown[];
	edges: unknown[];
	screens: unknown[];
	deletedNodes: string[];
	deletedEdges: string[];
	deletedScreens: string[];
	lastSyncedAt: string;
}

/** The answer of an incremental push: how much the cloud took (only logged). */
export interface CloudSyncAnswer {
	synced?: { nodes?: number; edges?: number; deletedNodes?: number; deletedEdges?: number };
}

/** The answer of a blob upload: where the stored image lives now. */
export interface BlobUploadAnswer {
	url?: unknown;
}

/** The header the service answers a sign-in with the session token in. */
export const AUTH_TOKEN_HEADER = 'set-auth-token';

/** A session answer: null, or a record with the signed-in user. */
export interface SessionAnswer {
	user?: { id?: unknown; name?: string; email?: string; [field: string]: unknown } | null;
	session?: unknown;
	[field: string]: unknown;
}

/** A sign-in answer: the user and, when the header is not readable, the token. */
export interface SignInAnswer {
	token?: unknown;
	user?: { id?: unknown; [field: string]: unknown } | null;
	message?: unknown;
	[field: string]: unknown;
}

export interface CloudRequest {
	method?: 'GET' | 'POST' | 'PUT';
	body?: unknown;
	/** The desktop session token, sent as "Authorization: Bearer <token>". */
	token?: string | null;
	signal?: AbortSignal;
	/** Defaults to the build's cloud base. */
	base?: string;
}

/** One call to the cloud service; no cookies travel, the bearer token identifies the user. */
export function cloudRequest(path: string, request: CloudRequest = {}): Promise<Response> {
	const { method = 'GET', body, token, signal, base = cloudBase() } = request;
	const headers: Record<string, string> = {};
	if (body !== undefined) headers['Content-Type'] = 'application/json';
	if (token) headers['Authorization'] = `Bearer ${token}`;
	return fetch(base + path, {
		method,
		headers,
		body: body === undefined ? undefined : JSON.stringify(body),
		credentials: 'omit',
		signal
	});
}

export interface CloudSyncCall {
	method?: 'GET' | 'POST' | 'PUT';
	/** Sent as JSON; a FormData body (an upload) is sent as multipart with no JSON headers. */
	body?: unknown;
	token: string;
	base: string;
	signal?: AbortSignal;
	/** The fetch to use; the global one when not given. */
	fetch?: typeof fetch;
}

/**
 * One call of the synchroniser to the cloud service: JSON headers and the bearer token, no
 * cookies, and redirects never followed: a redirect answer (in a browser, an opaque answer with
 * status 0) is not ok, so it counts as a failed request.
 */
export function cloudSyncRequest(path: string, call: CloudSyncCall): Promise<Response> {
	const { method = 'GET', body, token, base, signal, fetch: send = fetch } = call;
	const upload = typeof FormData !== 'undefined' && body instanceof FormData;
	const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
	if (!upload) {
		headers['Content-Type'] = 'application/json';
		headers['Accept'] = 'application/json';
	}
	return send(base + path, {
		method,
		headers,
		body: body === undefined ? undefined : upload ? (body as FormData) : JSON.stringify(body),
		credentials: 'omit',
		redirect: 'manual',
		signal
	});
}
