/**
 * The desktop session: a bearer token for the cloud service, obtained by email and password
 * and kept in the host's store file "auth.json" (keys "token" and "userId", always written and
 * deleted together). It is checked against the cloud service at every start.
 *
 * The token never appears in a log line.
 */
import { get, writable, type Readable } from 'svelte/store';
import { AUTH_TOKEN_HEADER, cloudPaths, cloudRequest, type SignInAnswer } from '$interfaces/cloud';
import type { KeyValueStore } from '$interfaces/host-store';

export interface DesktopUser {
	userId: string;
}

export interface DesktopAuthState {
	/** Set while signed in. */
	user: DesktopUser | null;
	/** The start-up check has finished. */
	initialized: boolean;
}

export interface LoginResult {
	success: boolean;
	/** Shown to the user when the sign-in did not succeed. */
	error?: string;
}

export interface DesktopSessionOptions {
	/** Opens the session store file; called on first use, then the store is reused. */
	openStore: () => Promise<KeyValueStore>;
	/** The cloud service's origin. */
	cloudBase: string;
	/** How long the start-up check waits for the cloud service before counting it unreachable. */
	checkTimeoutMs?: number;
}

export interface DesktopSession {
	/** Reads the stored session and checks it with the cloud service; never fails. */
	initDesktopAuth(): Promise<boolean>;
	loginWithEmail(email: string, password: string): Promise<LoginResult>;
	/** Ends the session here and at the cloud service; never fails. */
	logout(): Promise<void>;
	getDesktopToken(): string | null;
	isAuthenticated(): boolean;
	desktopAuth: Readable<DesktopAuthState>;
	/** Settles once, with the outcome of the first start-up check. */
	authReady: Promise<boolean>;
}

const TOKEN_KEY = 'token';
const USER_KEY = 'userId';

function messageOf(error: unknown): string {
	return error instanceof Error ? error.message : String(error);
}

async function readJson(response: Response): Promise<unknown> {
	try {
		return await response.json();
	} catch {
		return null;
	}
}

export function createDesktopSession(options: DesktopSessionOptions): DesktopSession {
	const { cloudBase, checkTimeoutMs = 10_000 } = options;
	let token: string | null = null;
	let userId: string | null = null;
	const state = writable<DesktopAuthState>({ user: null, initialized: false });
	let settleReady: (signedIn: boolean) => void = () => {};
	const authReady = new Promise<boolean>((resolve) => (settleReady = resolve));

	let opening: Promise<KeyValueStore> | undefined;
	function store(): Promise<KeyValueStore> {
		// A store that failed to open is tried again next time.
		opening ??= options.openStore().catch((error: unknown) => {
			opening = undefined;
			throw error;
		});
		return opening;
	}

	async function forgetStored(kv: KeyValueStore) {
		await kv.delete(TOKEN_KEY);
		await kv.delete(USER_KEY);
		await kv.save();
	}

	function finish(signedIn: boolean): boolean {
		state.update((current) => ({ ...current, initialized: true }));
		settleReady(signedIn);
		return signedIn;
	}

	async function initDesktopAuth(): Promise<boolean> {
		try {
			const kv = await store();
			const storedToken = await kv.get(TOKEN_KEY);
			const storedUser = await kv.get(USER_KEY);
			token = typeof storedToken === 'string' && storedToken !== '' ? storedToken : null;
			userId = storedUser == null ? null : String(storedUser);
			if (token !== null && storedUser != null) {
				const response = await cloudRequest(cloudPaths.getSession, {
					token,
					base: cloudBase,
					signal: AbortSignal.timeout(checkTimeoutMs)
				});
				// A failing service says nothing about the token: keep it for the next start.
				if (response.status >= 500)
					throw new Error(`the cloud service answered ${response.status}`);
				const answer = response.ok ? ((await response.json()) as SignInAnswer | null) : null;
				const id = answer?.user?.id;
				if (response.ok && id != null) {
					userId = String(id);
					state.set({ user: { userId }, initialized: true });
					settleReady(true);
					return true;
				}
				token = null;
				userId = null;
				await forgetStored(kv);
			}
			state.set({ user: null, initialized: false });
			return finish(false);
		} catch (error) {
			console.warn('[Pelorant] Desktop session not checked:', messageOf(error));
			return finish(false);
		}
	}

	async function loginWithEmail(email: string, password: string): Promise<LoginResult> {
		try {
			const response = await cloudRequest(cloudPaths.signInEmail, {
				method: 'POST',
				body: { email, password },
				base: cloudBase
			});
			const body = (await readJson(response)) as SignInAnswer | null;
			if (!response.ok) {
				if (response.status === 401) return { success: false, error: 'Invalid email or password.' };
				const message = body?.message;
				return {
					success: false,
					error: typeof message === 'string' && message !== '' ? message : 'Sign in failed.'
				};
			}
			const newToken = response.headers.get(AUTH_TOKEN_HEADER) || body?.token;
			const id = body?.user?.id;
			if (typeof newToken !== 'string' || newToken === '' || id == null) {
				return { success: false, error: 'Authentication response missing token.' };
			}
			const kv = await store();
			await kv.set(TOKEN_KEY, newToken);
			await kv.set(USER_KEY, id);
			await kv.save();
			token = newToken;
			userId = String(id);
			state.update((current) => ({ ...current, user: { userId: String(id) } }));
			return { success: true };
		} catch (error) {
			const message = error instanceof Error ? error.message : '';
			return { success: false, error: message || 'Network error.' };
		}
	}

	async function logout(): Promise<void> {
		if (token !== null) {
			try {
				await cloudRequest(cloudPaths.signOut, { method: 'POST', token, base: cloudBase });
			} catch {
				// Signing out here matters more than telling the service.
			}
		}
		token = null;
		userId = null;
		state.update((current) => ({ ...current, user: null }));
		try {
			await forgetStored(await store());
		} catch (error) {
			console.warn('[Pelorant] Could not clear the stored session:', messageOf(error));
		}
	}

	return {
		initDesktopAuth,
		loginWithEmail,
		logout,
		getDesktopToken: () => token,
		isAuthenticated: () => token !== null && get(state).user !== null,
		desktopAuth: { subscribe: state.subscribe },
		authReady
	};
}
