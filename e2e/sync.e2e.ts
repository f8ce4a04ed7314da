import type { Page } from '@playwright/test';
import type { ProjectRecord } from '../interfaces/local-server';
import { point } from './support/diagrams';
import { ada, expect, shots, test, watchProblems } from './support/fixtures';

const dashboard = (page: Page) => page.getByRole('heading', { name: 'Projects', level: 1 });
const card = (page: Page, name: string) =>
	page.getByRole('region', { name: 'Projects' }).getByRole('listitem').filter({ hasText: name });
const indicator = (page: Page) => page.locator('.live-bar .sync');

/** The cloud's copy of a project, its nodes' labels (or null when it has none). */
function cloudLabels(cloud: { projects: ProjectRecord[] }, id: string): string[] | null {
	const project = cloud.projects.find((p) => p.id === id);
	if (!project) return null;
	const state = (
		typeof project.canvas_state === 'string'
			? JSON.parse(project.canvas_state)
			: project.canvas_state
	) as { nodes: { data: { label?: string } }[] };
	return state.nodes.map((n) => n.data.label ?? '');
}

test.describe('first launch', () => {
	test.use({ firstLaunch: true });

	test('the wizard signs in and registers Claude Code once; the next start has no wizard', async ({
		page,
		server,
		cloud,
		desktop
	}) => {
		const problems = watchProblems(page);
		await desktop.install();
		await page.goto('/');

		const wizard = page.getByRole('dialog', { name: 'Set up Pelorant Desktop' });
		await expect(
			wizard.getByRole('heading', { name: 'Welcome to Pelorant Desktop' })
		).toBeVisible();
		await page.screenshot({ path: `${shots}wizard-welcome.png` });
		await wizard.getByRole('button', { name: 'Get Started' }).click();

		await expect(wizard.getByText('account to enable cloud sync.')).toContainText('127.0.0.1:4174');
		await wizard.getByPlaceholder('Email').fill(ada.email);
		await wizard.getByPlaceholder('Password').fill(ada.password);
		await wizard.getByRole('button', { name: 'Sign In' }).click();
		await expect(wizard.getByText('Signed in successfully')).toBeVisible();
		await wizard.getByRole('button', { name: 'Continue' }).click();

		await expect(wizard.getByRole('heading', { name: 'Set Up Claude Code' })).toBeVisible();
		await wizard.getByRole('button', { name: 'Configure Claude Code' }).click();
		await expect(wizard.getByText('Pelorant MCP configured for Claude Code')).toBeVisible();
		await page.screenshot({ path: `${shots}wizard-claude-code.png` });
		expect((await desktop.calls()).filter((c) => c.name === 'configure_claude_code')).toEqual([
			{ name: 'configure_claude_code', args: {} }
		]);
		await wizard.getByRole('button', { name: 'Open Pelorant' }).click();

		await expect(wizard).toHaveCount(0);
		await expect(dashboard(page)).toBeVisible();
		await expect(page.getByText('Linked', { exact: true })).toBeVisible();
		const status = await (await server.request('/api/app/status')).json();
		expect(status.firstLaunch).toBe(false);
		const [token] = [...cloud.tokens.keys()];
		expect((await desktop.files())['auth.json']).toEqual({ token, userId: ada.id });

		// The host starts again: the server keeps its data, the session is kept, no wizard.
		await server.restart();
		await page.reload();
		await expect(dashboard(page)).toBeVisible();
		await expect(wizard).toHaveCount(0);
		expect(problems).toEqual([]);
	});
});

test.describe('setup again', () => {
	test('"Setup" on the dashboard opens the wizard at sign-in; a refused registration can be skipped', async ({
		page,
		server,
		desktop
	}) => {
		void server;
		await desktop.install({ fail: { configure_claude_code: 'Could not write ~/.claude.json' } });
		await page.goto('/');
		await page.getByRole('button', { name: 'Use Offline' }).click();
		await page.getByRole('button', { name: 'Setup' }).click();

		const wizard = page.getByRole('dialog', { name: 'Set up Pelorant Desktop' });
		await expect(wizard.getByRole('heading', { name: 'Sign In' })).toBeVisible();
		await wizard.getByRole('button', { name: 'Skip for now' }).click();
		await wizard.getByRole('button', { name: 'Configure Claude Code' }).click();
		await expect(wizard.getByRole('alert')).toHaveText('Could not write ~/.claude.json');
		await expect(wizard.getByRole('button', { name: 'Retry' })).toBeVisible();
		await wizard.getByRole('button', { name: 'Skip', exact: true }).click();
		await expect(wizard).toHaveCount(0);
		await expect(dashboard(page)).toBeVisible();
	});
});

test.describe('sync', () => {
	test('a project made offline is pushed after sign-in and its card turns "Synced"', async ({
		page,
		server,
		cloud,
		desktop
	}) => {
		const offline = await server.createProject('Offline plan', {
			nodes: [point('a', 'Email', 0, 0)],
			edges: []
		});
		await desktop.install();
		await page.goto('/');
		await page.getByPlaceholder('Email').fill(ada.email);
		await page.getByPlaceholder('Password').fill(ada.password);
		await page.getByRole('button', { name: 'Sign In' }).click();

		await expect(dashboard(page)).toBeVisible();
		await expect(
			card(page, 'Offline plan').getByRole('img', { name: 'Synced', exact: true })
		).toBeVisible();
		expect(cloudLabels(cloud, offline.id)).toEqual(['Email']);
		await page.screenshot({ path: `${shots}sync-card-synced.png` });
	});

	test.describe('from the editor', () => {
		test.beforeEach(async ({ cloud, desktop }) => {
			cloud.tokens.set('live-token', ada.id);
			await desktop.install({ files: { 'auth.json': { token: 'live-token', userId: ada.id } } });
		});

		test('a save pushes the project: the indicator goes from syncing to synced', async ({
			page,
			server,
			cloud
		}) => {
			const project = await server.createProject('Shop', {
				nodes: [point('a', 'Email', 0, 0)],
				edges: []
			});
			await page.goto(`/editor?project=${project.id}`);
			await expect(page.locator('.svelte-flow__node')).toHaveCount(1);
			// The start-up run has pushed it.
			await expect.poll(() => cloudLabels(cloud, project.id)).toEqual(['Email']);
			await expect(indicator(page)).toHaveAttribute('data-state', 'success');

			cloud.behaviour.delay = 400;
			const captured = page.getByRole('group', { name: 'Captured (User Input)' });
			await captured.getByRole('button', { name: 'string', exact: true }).click();
			// The new node may lie outside the view, where it is not drawn: the kind chip counts it.
			await expect(page.getByText('Data Points (2)')).toBeVisible();
			await page.keyboard.press('ControlOrMeta+s');
			await expect(indicator(page)).toHaveText('Syncing...');
			await expect(indicator(page)).toHaveText('Synced');
			await page.screenshot({ path: `${shots}sync-indicator-synced.png` });
			expect(cloudLabels(cloud, project.id)).toEqual(['Email', 'New string']);
		});

		test('with the cloud down the indicator shows the error; Retry succeeds once it is back', async ({
			page,
			server,
			cloud
		}) => {
			// The refused requests are logged by the browser (404: not in the cloud yet).
			const problems = watchProblems(page, [/status of 500/, /status of 404/]);
			const project = await server.createProject('Shop', {
				nodes: [point('a', 'Email', 0, 0)],
				edges: []
			});
			cloud.behaviour.faults = { list: 'error', get: 'error', create: 'error', sync: 'error' };
			await page.goto(`/editor?project=${project.id}`);
			await expect(page.locator('.svelte-flow__node')).toHaveCount(1);
			// The start-up run fails first; then the save's push fails too.
			await expect(indicator(page)).toContainText('Sync failed (working offline)');
			const before = cloud.requests.length;
			await page.keyboard.press('ControlOrMeta+s');
			await expect.poll(() => cloud.requests.length).toBeGreaterThan(before);

			await expect(indicator(page)).toContainText('Sync failed (working offline)');
			await expect(indicator(page)).toHaveAttribute('title', 'Sync failed (working offline)');
			await page.screenshot({ path: `${shots}sync-indicator-error.png` });
			expect(cloudLabels(cloud, project.id)).toBeNull();

			cloud.behaviour.faults = {};
			await indicator(page).getByRole('button', { name: 'Retry' }).click();
			await expect(indicator(page)).toHaveText('Synced');
			expect(cloudLabels(cloud, project.id)).toEqual(['Email']);
			const stored = (await (
				await server.request(`/api/projects/${project.id}`)
			).json()) as ProjectRecord;
			expect(stored.dirty).toBe(0);
			expect(problems).toEqual([]);
		});

		test('a pull of the open project reaches the canvas through the live reload', async ({
			page,
			server,
			cloud
		}) => {
			const problems = watchProblems(page);
			const t = '2026-03-01T10:00:00.000Z';
			const state = { nodes: [point('a', 'Email', 0, 0)], edges: [] };
			// In step with the cloud: clean, pushed before.
			await server.request('/api/projects/shop/upsert-from-cloud', {
				method: 'POST',
				body: { name: 'Shop', canvas_state: state, created_at: t, updated_at: t }
			});
			cloud.projects.push({ id: 'shop', name: 'Shop', canvas_state: state, updated_at: t });
			await page.goto('/editor?project=shop');
			await expect(page.getByText('Data Points (1)')).toBeVisible();
			await expect(indicator(page)).toHaveAttribute('data-state', 'success');
			await expect(page.locator('.live-bar .live')).toHaveText('Live');

			// Someone changes it elsewhere; opening the project list runs a sync.
			const [theirs] = cloud.projects;
			theirs!.canvas_state = {
				nodes: [point('a', 'Email', 0, 0), point('b', 'Phone', 0, 120)],
				edges: []
			};
			theirs!.updated_at = '2026-03-02T10:00:00.000Z';
			await page.getByRole('button', { name: 'Load Project' }).click();
			await expect(page.getByText('Data Points (2)')).toBeVisible();
			await expect(page.locator('.svelte-flow__node[data-id="b"]')).toBeVisible();
			expect(problems).toEqual([]);
		});

		test('the account page shows the signed-in user', async ({ page, server }) => {
			void server;
			await page.goto('/account');
			await expect(page.getByRole('heading', { name: 'Account', level: 1 })).toBeVisible();
			await expect(page.getByText('Signed in as')).toContainText(ada.email);
			await expect(page.getByTestId('user-id')).toHaveText(ada.id);
			await expect(page.locator('pre')).toContainText('"PELORANT_USER_ID": "user-ada"');
			await page.screenshot({ path: `${shots}account-page.png` });
		});
	});
});
