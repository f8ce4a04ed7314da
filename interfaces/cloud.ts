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
	signOut: '/api/auth/sign-out'
};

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
	method?: 'GET' | 'POST';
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
