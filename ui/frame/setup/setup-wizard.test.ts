/**
 * The setup wizard's steps with the real local server (set-up complete) and the host bridge's
 * stand-in (the Claude Code registration).
 */
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { invokeHost } from '$interfaces/host-bridge';
import { completeSetup, readFirstLaunch } from '$interfaces/local-server';
import { startDesktopServer, type DesktopServer } from '$interfaces/testing/desktop-server';
import { installFakeHost, type FakeHostOptions } from '$interfaces/testing/fake-host';
import type { LoginResult } from '../session/desktop-session';
import { SetupWizardState, type SetupActions } from './setup-wizard.svelte';

let server: DesktopServer;
beforeAll(async () => {
	server = await startDesktopServer();
}, 30_000);
afterAll(async () => {
	await server?.stop();
});
afterEach(() => {
	vi.unstubAllGlobals();
	vi.restoreAllMocks();
});

/** Puts a stand-in host bridge into the page. */
function withHost(options: FakeHostOptions = {}) {
	const window: Record<string, unknown> = {};
	const host = installFakeHost(options, window);
	vi.stubGlobal('window', window);
	return host;
}

function wizard(
	overrides: Partial<SetupActions> = {},
	startStep: 1 | 2 | 3 = 1
): { wizard: SetupWizardState; completed: () => number } {
	let completed = 0;
	const actions: SetupActions = {
		cloudHost: 'cloud.example',
		login: async (): Promise<LoginResult> => ({ success: true }),
		configureClaudeCode: () => invokeHost('configure_claude_code', {}),
		completeSetup: () => completeSetup({ base: server.url }),
		...overrides
	};
	return {
		wizard: new SetupWizardState(actions, () => completed++, startStep),
		completed: () => completed
	};
}

describe('setup wizard', () => {
	it('walks welcome → sign-in → Claude Code, and finishing ends the first launch', async () => {
		withHost();
		expect(await readFirstLaunch({ base: server.url })).toBe(true);
		const { wizard: w, completed } = wizard();
		await w.finish(); // not before step 3
		expect(completed()).toBe(0);
		w.begin();
		w.form.email = 'ada@example.com';
		w.form.password = 'pw';
		await w.signIn();
		expect(w.signedIn).toBe(true);
		w.toClaudeCode();
		await w.configure();
		expect(w.configureState).toBe('success');
		await Promise.all([w.finish(), w.finish()]);
		expect(completed()).toBe(1);
		expect(await readFirstLaunch({ base: server.url })).toBe(false);
	});

	it("shows the host's refusal as it comes, and Retry tries again", async () => {
		const refusing = withHost({
			fail: { configure_claude_code: 'configure_claude_code: cannot write ~/.claude.json' }
		});
		const { wizard: w } = wizard({}, 3);
		await w.configure();
		expect(w.configureState).toBe('error');
		expect(w.configureError).toBe('configure_claude_code: cannot write ~/.claude.json');
		expect(refusing.calls.map((call) => call.name)).toEqual(['configure_claude_code']);
		const host = withHost();
		await w.configure();
		expect(w.configureState).toBe('success');
		expect(host.calls.map((call) => [call.name, call.args])).toEqual([
			['configure_claude_code', {}]
		]);
	});

	it.each([
		['', 'pw', undefined, 'Email and password are required.'],
		[
			'ada@example.com',
			'pw',
			{ success: false, error: 'Invalid email or password.' },
			'Invalid email or password.'
		],
		['ada@example.com', 'pw', { success: false }, 'Sign in failed.']
	] as const)(
		'a sign-in with %j/%j keeps step 2 and says why',
		async (email, password, answer, shown) => {
			const login = vi.fn(async (): Promise<LoginResult> => answer ?? { success: true });
			const { wizard: w } = wizard({ login }, 2);
			w.form.email = email;
			w.form.password = password;
			await w.signIn();
			expect(w.form.error).toBe(shown);
			expect(w.signedIn).toBe(false);
			expect(w.step).toBe(2);
			expect(login).toHaveBeenCalledTimes(answer ? 1 : 0);
		}
	);

	it('finishes even when the local server cannot be told', async () => {
		const { wizard: w, completed } = wizard(
			{ completeSetup: () => completeSetup({ base: 'http://127.0.0.1:9' }) },
			3
		);
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		await w.finish();
		expect(completed()).toBe(1);
	});
});
