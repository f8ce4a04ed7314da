/**
 * A small client for the cloud service's authentication endpoints under "/api/auth", for the
 * browser session (cookies). The desktop session keeps its own bearer token instead
 * (ui/frame/session).
 *
 * Answers: `{ data }` on success, `{ error }` with the service's message when the service
 * refused; a request that cannot be made at all rejects.
 */
import { cloudPaths, type SessionAnswer } from './cloud';

export interface AuthError {
	/** The service's message; empty when it gave none. */
	message: string;
	status: number;
}

export type AuthAnswer<T = unknown> = { data: T; error: null } | { data: null; error: AuthError };

export interface SessionState {
	/** Present while signed in. */
	data: SessionAnswer | null;
	isPending: boolean;
}

/** A value that can be watched; Svelte's `$name` syntax reads it. */
export interface Observable<T> {
	subscribe(run: (value: T) => void): () => void;
}

export interface AuthClientOptions {
	/** The service's origin; empty for the page's own origin. */
	baseURL?: string;
	/** Sends the window to an address (social sign-in). */
	navigate?: (url: string) => void;
}

export interface AuthClient {
	/** The browser session; read from the service when first watched. */
	session: Observable<SessionState>;
	signIn: {
		email(input: { email: string; password: string }): Promise<AuthAnswer>;
		social(input: { provider: string; callbackURL: string }): Promise<AuthAnswer>;
	};
	signUp: {
		email(input: { name: string; email: string; password: string }): Promise<AuthAnswer>;
	};
	signOut(): Promise<AuthAnswer>;
	/** Reads the session from the service again. */
	refreshSession(): Promise<void>;
}

function isWebAddress(url: unknown): url is string {
	if (typeof url !== 'string') return false;
	try {
		const { protocol } = new URL(url, 'http://relative.invalid');
		return protocol === 'https:' || protocol === 'http:';
	} catch {
		return false;
	}
}

export function createAuthClient(options: AuthClientOptions = {}): AuthClient {
	const baseURL = (options.baseURL ?? '').replace(/\/+$/, '');
	const navigate = options.navigate ?? ((url: string) => window.location.assign(url));
	const watchers = new Set<(value: SessionState) => void>();
	let state: SessionState = { data: null, isPending: true };
	let read: Promise<void> | undefined;

	function publish(next: SessionState) {
		state = next;
		for (const watcher of watchers) watcher(state);
	}

	async function call<T>(
		method: 'GET' | 'POST',
		path: string,
		body?: unknown
	): Promise<AuthAnswer<T>> {
		const response = await fetch(baseURL + path, {
			method,
			credentials: 'include',
			headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
			body: body === undefined ? undefined : JSON.stringify(body)
		});
		let payload: unknown = null;
		try {
			payload = await response.json();
		} catch {
			payload = null;
		}
		if (!response.ok) {
			const message = (payload as { message?: unknown } | null)?.message;
			return {
				data: null,
				error: { message: typeof message === 'string' ? message : '', status: response.status }
			};
		}
		return { data: payload as T, error: null };
	}

	async function refreshSession() {
		try {
			const answer = await call<SessionAnswer | null>('GET', cloudPaths.getSession);
			publish({ data: answer.data?.user ? answer.data : null, isPending: false });
		} catch {
			publish({ data: null, isPending: false });
		}
	}

	async function afterChange<T>(answer: AuthAnswer<T>): Promise<AuthAnswer<T>> {
		if (!answer.error) await refreshSession();
		return answer;
	}

	return {
		session: {
			subscribe(run) {
				watchers.add(run);
				run(state);
				read ??= refreshSession();
				return () => watchers.delete(run);
			}
		},
		signIn: {
			email: async (input) => afterChange(await call('POST', cloudPaths.signInEmail, input)),
			async social(input) {
				const answer = await call<{ url?: unknown }>('POST', cloudPaths.signInSocial, input);
				if (answer.error) return answer;
				const url = answer.data?.url;
				// Only a web address is followed: anything else (a script URL) is refused.
				if (!isWebAddress(url)) throw new Error('The sign-in service gave no usable address');
				navigate(new URL(url, baseURL || window.location.origin).href);
				return answer;
			}
		},
		signUp: {
			email: async (input) => afterChange(await call('POST', cloudPaths.signUpEmail, input))
		},
		async signOut() {
			const answer = await call('POST', cloudPaths.signOut, {});
			publish({ data: null, isPending: false });
			return answer;
		},
		refreshSession
	};
}
