import { get } from 'svelte/store';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { openHostStore } from '$interfaces/host-store';
import {
	installFakeHost,
	type FakeHostOptions,
	type FakeHostState
} from '$interfaces/testing/fake-host';
import { startFakeCloud, type FakeAccount, type FakeCloud } from '$interfaces/testing/fake-cloud';
import { startTestServer } from '$interfaces/testing/http-server';
import { createDesktopSession } from './desktop-session';

const ada = { email: 'ada@example.com', password: 'correct horse', id: 'user-ada' };
const legacy = { email: 'old@example.com', password: 'pw', id: 42 };

let cloud: FakeCloud;
let unreachable: string;
let host: FakeHostState;
let logged: string[];

beforeAll(async () => {
	cloud = await startFakeCloud({ accounts: [ada, legacy] });
	// A port that was just free: nothing listens there.
	const closed = await startTestServer(() => {});
	unreachable = closed.url;
	await closed.close();
});
afterAll(() => cloud.close());

function withHost(options: FakeHostOptions = {}) {
	const window: Record<string, unknown> = {};
	host = installFakeHost(options, window);
	vi.stubGlobal('window', window);
}

function session(base = cloud.url, checkTimeoutMs?: number) {
	return createDesktopSession({
		openStore: () => openHostStore('auth.json'),
		cloudBase: base,
		checkTimeoutMs
	});
}

function storeWrites() {
	return host.calls.filter((c) => ['store:set', 'store:delete', 'store:save'].includes(c.name));
}

beforeEach(() => {
	cloud.reset();
	withHost();
	logged = [];
	for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
		vi.spyOn(console, level).mockImplementation((...args: unknown[]) => {
			logged.push(args.map(String).join(' '));
		});
	}
});
afterEach(() => {
	// Whatever happened, no token may reach a log line.
	for (const token of cloud.tokens.keys()) {
		for (const line of logged) expect(line).not.toContain(token);
	}
	for (const line of logged) expect(line).not.toContain('stored-token');
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

describe('loginWithEmail', () => {
	it.each([
		{ tokenIn: 'header' as const },
		{ tokenIn: 'body' as const },
		{ tokenIn: 'both' as const }
	])(
		'signs in with the token in the $tokenIn and keeps the pair in auth.json',
		async ({ tokenIn }) => {
			cloud.behaviour.tokenIn = tokenIn;
			const s = session();
			expect(await s.loginWithEmail(ada.email, ada.password)).toEqual({ success: true });

			const [token] = [...cloud.tokens.keys()];
			expect(host.files['auth.json']).toEqual({ token, userId: 'user-ada' });
			expect(s.getDesktopToken()).toBe(token);
			expect(s.isAuthenticated()).toBe(true);
			expect(get(s.desktopAuth).user).toEqual({ userId: 'user-ada' });
			expect(cloud.requests.at(-1)).toMatchObject({
				method: 'POST',
				path: '/api/auth/sign-in/email',
				body: { email: ada.email, password: ada.password }
			});
		}
	);

	it('stores a numeric user id as the service gave it and holds its text form', async () => {
		const s = session();
		expect(await s.loginWithEmail(legacy.email, legacy.password)).toEqual({ success: true });
		expect(host.files['auth.json']?.userId).toBe(42);
		expect(get(s.desktopAuth).user).toEqual({ userId: '42' });
	});

	it.each([
		{
			name: 'no token in header or body',
			answer: { status: 200, body: { user: { id: 'u1' } } },
			error: 'Authentication response missing token.'
		},
		{
			name: 'a token but no user id',
			answer: { status: 200, body: { token: 'abc', user: {} } },
			error: 'Authentication response missing token.'
		},
		{
			name: '401 whatever the body says',
			answer: { status: 401, body: { message: 'Account locked' } },
			error: 'Invalid email or password.'
		},
		{
			name: 'another failure with a message',
			answer: { status: 429, body: { message: 'Too many attempts, wait a minute' } },
			error: 'Too many attempts, wait a minute'
		},
		{
			name: 'another failure without a readable body',
			answer: { status: 500, body: '<html>gateway</html>' },
			error: 'Sign in failed.'
		}
	])('refuses $name, storing nothing', async ({ answer, error }) => {
		cloud.behaviour.signInAnswer = answer;
		const s = session();
		expect(await s.loginWithEmail(ada.email, 'whatever')).toEqual({ success: false, error });
		expect(host.files['auth.json']).toBeUndefined();
		expect(storeWrites()).toEqual([]);
		expect(s.isAuthenticated()).toBe(false);
	});

	it('wrong credentials at the real endpoint give the fixed message', async () => {
		const s = session();
		expect(await s.loginWithEmail(ada.email, 'wrong')).toEqual({
			success: false,
			error: 'Invalid email or password.'
		});
	});

	it('reports an unreachable service with the network error and stores nothing', async () => {
		const s = session(unreachable);
		const result = await s.loginWithEmail(ada.email, ada.password);
		expect(result.success).toBe(false);
		expect(result.error).toMatch(/\S/);
		expect(storeWrites()).toEqual([]);
	});

	it('reports a store that cannot be written and stays signed out', async () => {
		withHost({ fail: { 'store:save': 'disk full' } });
		const s = session();
		expect(await s.loginWithEmail(ada.email, ada.password)).toEqual({
			success: false,
			error: 'disk full'
		});
		expect(s.isAuthenticated()).toBe(false);
		expect(host.files['auth.json']).toBeUndefined();
	});
});

describe('initDesktopAuth', () => {
	async function signedInEarlier(account: FakeAccount = ada) {
		const earlier = session();
		await earlier.loginWithEmail(account.email, account.password);
		const files = host.files;
		withHost({ files });
		return files['auth.json']?.token as string;
	}

	it('restores an accepted session and settles authReady with true', async () => {
		const token = await signedInEarlier();
		const s = session();
		expect(await s.initDesktopAuth()).toBe(true);
		expect(await s.authReady).toBe(true);
		expect(get(s.desktopAuth)).toEqual({ user: { userId: 'user-ada' }, initialized: true });
		expect(s.getDesktopToken()).toBe(token);
		expect(s.isAuthenticated()).toBe(true);
		expect(cloud.requests.at(-1)).toMatchObject({
			method: 'GET',
			path: '/api/auth/get-session',
			authorization: `Bearer ${token}`
		});
	});

	it('turns a numeric user id from the session check into its decimal text', async () => {
		await signedInEarlier(legacy);
		const s = session();
		expect(await s.initDesktopAuth()).toBe(true);
		expect(get(s.desktopAuth).user).toEqual({ userId: '42' });
	});

	it.each([
		{ name: 'no longer accepted', setup: () => cloud.tokens.clear() },
		{ name: 'refused with 401', setup: () => (cloud.behaviour.sessionStatus = 401) }
	])('deletes a stored token the service $name', async ({ setup }) => {
		await signedInEarlier();
		setup();
		const s = session();
		expect(await s.initDesktopAuth()).toBe(false);
		expect(await s.authReady).toBe(false);
		expect(host.files['auth.json']).toEqual({});
		expect(s.getDesktopToken()).toBeNull();
		expect(get(s.desktopAuth)).toEqual({ user: null, initialized: true });
	});

	it.each([
		{ name: 'cannot be reached', base: () => unreachable, setup: () => {} },
		{
			name: 'fails with 503',
			base: () => cloud.url,
			setup: () => (cloud.behaviour.sessionStatus = 503)
		},
		{
			name: 'does not answer in time',
			base: () => cloud.url,
			setup: () => (cloud.behaviour.delay = 1_000)
		}
	])('keeps auth.json unchanged when the service $name', async ({ base, setup }) => {
		const token = await signedInEarlier();
		const before = structuredClone(host.files);
		setup();
		const s = session(base(), 200);
		expect(await s.initDesktopAuth()).toBe(false);
		expect(await s.authReady).toBe(false);
		expect(host.files).toEqual(before);
		expect(storeWrites()).toEqual([]);
		// The token read stays for this run, but nobody is signed in.
		expect(s.getDesktopToken()).toBe(token);
		expect(s.isAuthenticated()).toBe(false);
		expect(get(s.desktopAuth)).toEqual({ user: null, initialized: true });
	});

	it('leaves a lone stored token alone and asks nobody', async () => {
		withHost({ files: { 'auth.json': { token: 'stored-token' } } });
		const s = session();
		expect(await s.initDesktopAuth()).toBe(false);
		expect(cloud.requests).toEqual([]);
		expect(host.files['auth.json']).toEqual({ token: 'stored-token' });
		expect(s.getDesktopToken()).toBe('stored-token');
		expect(s.isAuthenticated()).toBe(false);
	});

	it('starts signed out when the store cannot be opened, and tries again later', async () => {
		withHost({ fail: { 'store:load': 'permission denied' } });
		const s = session();
		expect(await s.initDesktopAuth()).toBe(false);
		expect(get(s.desktopAuth)).toEqual({ user: null, initialized: true });
		expect(logged.join('\n')).toContain('permission denied');

		// The host recovers: the next use opens the store.
		const files = host.files;
		const retry: Record<string, unknown> = {};
		host = installFakeHost({ files }, retry);
		vi.stubGlobal('window', retry);
		expect(await s.loginWithEmail(ada.email, ada.password)).toEqual({ success: true });
	});

	it('settles authReady only with the first check', async () => {
		const s = session();
		expect(await s.initDesktopAuth()).toBe(false);
		await s.loginWithEmail(ada.email, ada.password);
		expect(await s.initDesktopAuth()).toBe(true);
		expect(await s.authReady).toBe(false);
	});
});

describe('logout', () => {
	it('tells the service, then forgets the session here', async () => {
		const s = session();
		await s.loginWithEmail(ada.email, ada.password);
		const [token] = [...cloud.tokens.keys()];
		await s.logout();
		expect(cloud.requests.at(-1)).toMatchObject({
			method: 'POST',
			path: '/api/auth/sign-out',
			authorization: `Bearer ${token}`
		});
		expect(cloud.tokens.size).toBe(0);
		expect(host.files['auth.json']).toEqual({});
		expect(s.getDesktopToken()).toBeNull();
		expect(get(s.desktopAuth).user).toBeNull();
	});

	it('forgets the session even when the service cannot be reached', async () => {
		withHost({ files: { 'auth.json': { token: 'stored-token', userId: 'u' } } });
		const s = session(unreachable, 200);
		await s.initDesktopAuth();
		await expect(s.logout()).resolves.toBeUndefined();
		expect(host.files['auth.json']).toEqual({});
		expect(s.getDesktopToken()).toBeNull();
	});
});
