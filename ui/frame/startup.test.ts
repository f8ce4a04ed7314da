import { afterEach, describe, expect, it, vi } from 'vitest';
import { DesktopStartup, type StartupSteps } from './startup.svelte';

/** Steps that record their calls; each can be made to fail. */
function steps(options: { firstLaunch?: boolean | Error; session?: Error; sync?: Error } = {}) {
	const calls: string[] = [];
	const recorded: StartupSteps = {
		async firstLaunch() {
			calls.push('status');
			if (options.firstLaunch instanceof Error) throw options.firstLaunch;
			return options.firstLaunch ?? false;
		},
		async startSession() {
			calls.push('session');
			if (options.session) throw options.session;
		},
		async syncAll() {
			calls.push('sync');
			if (options.sync) throw options.sync;
		}
	};
	return { calls, recorded };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

afterEach(() => vi.restoreAllMocks());

describe('DesktopStartup', () => {
	it('goes from the status check through the session to the page, then syncs once', async () => {
		const { calls, recorded } = steps();
		const startup = new DesktopStartup(recorded);
		expect(startup.phase).toBe('checking');
		await startup.run();
		await settle();
		expect(startup.phase).toBe('ready');
		expect(calls).toEqual(['status', 'session', 'sync']);
	});

	it('holds everything behind the wizard on a first launch, then runs it all once', async () => {
		const { calls, recorded } = steps({ firstLaunch: true });
		const startup = new DesktopStartup(recorded);
		await startup.run();
		expect(startup.phase).toBe('wizard');
		expect(calls).toEqual(['status']);

		await startup.wizardDone();
		await startup.wizardDone();
		await settle();
		expect(startup.phase).toBe('ready');
		expect(calls).toEqual(['status', 'session', 'sync']);
	});

	it('counts a status check that fails as no first launch', async () => {
		const { calls, recorded } = steps({ firstLaunch: new Error('connection refused') });
		const startup = new DesktopStartup(recorded);
		await startup.run();
		await settle();
		expect(startup.phase).toBe('ready');
		expect(calls).toEqual(['status', 'session', 'sync']);
	});

	it('shows the page after a failed session start, logs it, and does not sync', async () => {
		const error = vi.spyOn(console, 'error').mockImplementation(() => {});
		const { calls, recorded } = steps({ session: new Error('module missing') });
		const startup = new DesktopStartup(recorded);
		await startup.run();
		await settle();
		expect(startup.phase).toBe('ready');
		expect(calls).toEqual(['status', 'session']);
		expect(error).toHaveBeenCalledWith('[Pelorant] Desktop auth init failed:', expect.any(Error));
	});

	it('only logs a failed background sync', async () => {
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const { recorded } = steps({ sync: new Error('offline') });
		const startup = new DesktopStartup(recorded);
		await startup.run();
		await settle();
		expect(startup.phase).toBe('ready');
		expect(warn).toHaveBeenCalledOnce();
	});

	it('does not wait for the sync before showing the page', async () => {
		let finishSync: () => void = () => {};
		const startup = new DesktopStartup({
			firstLaunch: async () => false,
			startSession: async () => {},
			syncAll: () => new Promise<void>((resolve) => (finishSync = resolve))
		});
		await startup.run();
		expect(startup.phase).toBe('ready');
		finishSync();
	});
});
