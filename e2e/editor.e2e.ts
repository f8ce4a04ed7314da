import type { Page } from '@playwright/test';
import { expect, shots, test, watchProblems } from './support/fixtures';
import { readSnapshot } from './support/snapshot';

const diagram = {
	nodes: [
		{
			id: 'dp-1',
			type: 'datapoint',
			position: { x: 100, y: 100 },
			data: { label: 'Email', type: 'string', source: 'captured' }
		},
		{
			id: 'cmp-1',
			type: 'component',
			position: { x: 400, y: 100 },
			data: { label: 'Signup form', captures: ['dp-1'] }
		}
	],
	edges: [
		{
			id: 'e-1',
			source: 'dp-1',
			target: 'cmp-1',
			type: 'typed',
			data: { edgeType: 'flows-to' }
		}
	]
};

const projectName = (page: Page) => page.getByPlaceholder('Project name...');
const nodeCount = (page: Page) => page.getByTestId('node-count');

test.describe('the editor page', () => {
	// The cloud service is always there: the update check asks it 3 s after the editor opens.
	test.beforeEach(async ({ desktop, cloud }) => {
		void cloud;
		await desktop.install();
	});

	test('opens the project named in the address, with the loading overlay meanwhile', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Coffee shop', diagram);
		// The project's answer is held back so that the overlay can be seen.
		let release = () => {};
		const held = new Promise<void>((resolve) => (release = resolve));
		await page.route(`http://localhost:3456/api/projects/${project.id}`, async (route) => {
			await held;
			await route.continue();
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(page.getByRole('status').filter({ hasText: 'Loading project…' })).toBeVisible();
		release();

		await expect(projectName(page)).toHaveValue('Coffee shop');
		await expect(nodeCount(page)).toHaveText('2');
		await expect(page.getByTestId('edge-count')).toHaveText('1');
		await expect(page.getByText('Loading project…')).toHaveCount(0);
		await expect(page).toHaveURL(`/editor?project=${project.id}`);
		await expect(page).toHaveTitle('Pelorant Editor');
		await page.screenshot({ path: `${shots}editor-opened.png` });
		expect(problems).toEqual([]);
	});

	test('a project named in the address that cannot be loaded falls back to the snapshot', async ({
		page,
		server
	}) => {
		void server;
		const problems = watchProblems(page, [/status of 404/, /Failed to load project from URL/]);
		await page.goto('/editor?project=no-such-project');
		await expect(projectName(page)).toHaveValue('Untitled Project');
		await expect(nodeCount(page)).toHaveText('0');
		expect(problems).toEqual([]);
	});

	test('a project opened from the list rewrites the address, is autosaved, and comes back after a reload', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Fleet planner', diagram);
		await page.goto('/editor');
		await expect(projectName(page)).toHaveValue('Untitled Project');

		await page.getByRole('button', { name: 'Load Project' }).click();
		const list = page.getByRole('dialog', { name: 'Projects' });
		await list
			.getByRole('listitem')
			.filter({ hasText: 'Fleet planner' })
			.getByRole('button')
			.first()
			.click();
		await expect(list).toHaveCount(0);
		await expect(projectName(page)).toHaveValue('Fleet planner');
		await expect(page).toHaveURL(`/editor?project=${project.id}`);

		// The autosave writes the snapshot 3 s after the change.
		await expect
			.poll(() => readSnapshot(page), { timeout: 10_000 })
			.toMatchObject({
				projectName: 'Fleet planner',
				currentProjectId: project.id,
				editorMode: 'design',
				nodes: [{ id: 'dp-1' }, { id: 'cmp-1' }],
				edges: [{ id: 'e-1' }],
				screens: [],
				subviews: [],
				hiddenNodeTypes: []
			});
		const snapshot = await readSnapshot(page);
		expect(String(snapshot?.lastSaved)).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}/);

		// Without a project in the address the snapshot is restored, project id included.
		await page.goto('/editor');
		await expect(projectName(page)).toHaveValue('Fleet planner');
		await expect(nodeCount(page)).toHaveText('2');
		await expect(page).toHaveURL('/editor');

		// A new project starts empty and clears the snapshot.
		await page.getByRole('button', { name: 'New Project' }).click();
		await expect(projectName(page)).toHaveValue('Untitled Project');
		await expect(nodeCount(page)).toHaveText('0');
		await expect
			.poll(() => readSnapshot(page).then((s) => s?.projectName))
			.not.toBe('Fleet planner');
		expect(problems).toEqual([]);
	});

	test('saving a new diagram creates the project, and saving again updates it', async ({
		page,
		server
	}) => {
		await page.goto('/editor');
		await expect(projectName(page)).toHaveValue('Untitled Project');
		await page.getByRole('button', { name: 'Save Project' }).click();
		await expect(page.getByRole('button', { name: 'Save Project' })).toBeEnabled();
		const listed = (await (await server.request('/api/projects')).json()) as { name: string }[];
		expect(listed.map((p) => p.name)).toEqual(['Untitled Project']);

		await page.getByRole('button', { name: 'Save Project' }).click();
		await expect(page.getByRole('button', { name: 'Save Project' })).toBeEnabled();
		const again = (await (await server.request('/api/projects')).json()) as { name: string }[];
		expect(again).toHaveLength(1);

		// Back to the projects: inside the desktop host that is the home route.
		await page.getByRole('button', { name: 'Projects', exact: true }).click();
		await expect(page).toHaveURL('/');
	});

	test('offers a newer version, opens its download in the system browser, and is dismissed', async ({
		page,
		server,
		cloud,
		desktop
	}) => {
		void server;
		cloud.behaviour.latestVersion = '4.10.0';
		await page.goto('/editor');
		const banner = page.getByRole('status').filter({ hasText: 'Update v4.10.0 available' });
		await expect(banner).toBeVisible({ timeout: 10_000 });
		await page.screenshot({ path: `${shots}editor-update-banner.png` });

		await banner.getByRole('button', { name: 'Download & Install' }).click();
		await expect
			.poll(async () => (await desktop.calls()).filter((call) => call.name === 'open_url'))
			.toEqual([{ name: 'open_url', args: { url: 'http://127.0.0.1:4174/api/download' } }]);
		await banner.getByRole('button', { name: 'Dismiss' }).click();
		await expect(banner).toHaveCount(0);
	});

	test('shows no banner when the running version is the latest', async ({
		page,
		server,
		cloud
	}) => {
		void server;
		cloud.behaviour.latestVersion = '4.3';
		await page.goto('/editor');
		await expect
			.poll(() => cloud.requests.some((r) => r.path === '/api/latest-version'), { timeout: 10_000 })
			.toBe(true);
		await page.waitForTimeout(300);
		await expect(page.getByText(/^Update v/)).toHaveCount(0);
	});
});
