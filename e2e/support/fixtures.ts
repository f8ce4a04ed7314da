/**
 * The suite's fixtures: the fake cloud service and the stand-in model server (one each per
 * worker, reset for every test), the real local server (fresh for every test that asks for
 * it), and the desktop host's bridge, injected into the page to put the UI in desktop mode.
 */
import { test as base, expect, type Page } from '@playwright/test';
import { fileURLToPath } from 'node:url';
import {
	startFakeCloud,
	type FakeAccount,
	type FakeCloud
} from '../../interfaces/testing/fake-cloud';
import {
	installFakeHost,
	type FakeHostOptions,
	type FakeHostState
} from '../../interfaces/testing/fake-host';
import { startFakeModelServer, type FakeModelServer } from '../../interfaces/testing/model-server';
import { startLocalServer, type LocalServer } from './local-server';
import { CLOUD_PORT } from './ports';

export { expect };

export const ada: FakeAccount = {
	email: 'ada@example.com',
	password: 'correct horse battery',
	id: 'user-ada',
	name: 'Ada Lovelace'
};

export const shots = fileURLToPath(new URL('../../build/e2e-results/', import.meta.url));

export interface Desktop {
	/** Puts every page load of this test in desktop mode, with these store files. */
	install(options?: FakeHostOptions): Promise<void>;
	/** The store files as the host would have them on disk now. */
	files(): Promise<FakeHostState['files']>;
	/** The bridge calls of the current page load. */
	calls(): Promise<FakeHostState['calls']>;
}

/**
 * Collects page errors and console errors, to be checked at the end of a test; `expected`
 * names the ones the test provokes on purpose (the browser logs every refused request).
 */
export function watchProblems(page: Page, expected: RegExp[] = []): string[] {
	const problems: string[] = [];
	const note = (text: string) => {
		if (!expected.some((pattern) => pattern.test(text))) problems.push(text);
	};
	page.on('pageerror', (error) => note(error.message));
	page.on('console', (message) => {
		if (message.type() === 'error') note(message.text());
	});
	return problems;
}

export const test = base.extend<
	{
		cloud: FakeCloud;
		model: FakeModelServer;
		server: LocalServer;
		desktop: Desktop;
		/** The local server starts as on a first launch (the setup wizard shows). */
		firstLaunch: boolean;
	},
	{ cloudService: FakeCloud; modelService: FakeModelServer }
>({
	cloudService: [
		// eslint-disable-next-line no-empty-pattern -- Playwright reads the fixtures a function asks for
		async ({}, use) => {
			const cloud = await startFakeCloud({ port: CLOUD_PORT, accounts: [ada] });
			await use(cloud);
			await cloud.close();
		},
		{ scope: 'worker' }
	],
	cloud: async ({ cloudService }, use) => {
		cloudService.reset();
		await use(cloudService);
	},
	modelService: [
		// eslint-disable-next-line no-empty-pattern -- Playwright reads the fixtures a function asks for
		async ({}, use) => {
			const model = await startFakeModelServer();
			await use(model);
			await model.close();
		},
		{ scope: 'worker' }
	],
	model: async ({ modelService }, use) => {
		modelService.reset();
		await use(modelService);
	},
	firstLaunch: [false, { option: true }],
	server: async ({ firstLaunch }, use) => {
		const server = await startLocalServer({ firstLaunch });
		await use(server);
		await server.stop();
	},
	// Inside the desktop host the editor asks the cloud service for the latest version, and the
	// canvas builder tests its model server: every desktop test has the fake cloud service and
	// the stand-in model server running (set as the model server unless a test sets another).
	desktop: async ({ page, cloud, model }, use) => {
		void cloud;
		await page.addInitScript((url) => {
			if (!localStorage.getItem('pelorant-ollama-url')) {
				localStorage.setItem('pelorant-ollama-url', url);
			}
		}, model.url);
		await use({
			async install(options = {}) {
				await page.addInitScript(installFakeHost, options);
			},
			files: () =>
				page.evaluate(() => (window as unknown as { __fakeHost: FakeHostState }).__fakeHost.files),
			calls: () =>
				page.evaluate(() => (window as unknown as { __fakeHost: FakeHostState }).__fakeHost.calls)
		});
	}
});
