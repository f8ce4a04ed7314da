// Starting, opening and replacing diagrams without losing the user's work.
import type { Page } from '@playwright/test';
import { node } from './support/canvas';
import { point } from './support/diagrams';
import { ada, expect, shots, test, watchProblems } from './support/fixtures';
import { readSnapshot, writeSnapshot } from './support/snapshot';

const sidebar = (page: Page) => page.getByRole('navigation', { name: 'Editor sidebar' });
const projectName = (page: Page) => page.getByPlaceholder('Project name...');
const nodeCount = (page: Page) => page.getByTestId('node-count');
const card = (page: Page, name: string) =>
	page.getByRole('region', { name: 'Projects' }).getByRole('listitem').filter({ hasText: name });
const discardQuestion = (page: Page) =>
	page.getByRole('alertdialog', { name: 'Discard unsaved changes?' });

/** A specification file of two data points, as another tool might have written it. */
const specFile = (name: string) => ({
	name: 'imported.json',
	mimeType: 'application/json',
	buffer: Buffer.from(
		JSON.stringify({
			version: '1.2.0',
			metadata: { projectName: name },
			dataPoints: [
				{ id: 'in-1', label: 'Order total', type: 'number' },
				{ id: 'in-2', label: 'Tip', type: 'number' }
			],
			components: [],
			transforms: [],
			dataFlow: [{ from: 'in-1', to: 'in-2', edgeType: 'flows-to' }]
		})
	)
});

async function chooseFile(page: Page, name: string) {
	await sidebar(page)
		.locator('input[type="file"][accept=".json,.yaml,.yml"]')
		.last()
		.setInputFiles(specFile(name));
}

async function importFile(page: Page, name: string) {
	await chooseFile(page, name);
	await expect(page.getByText(/^Imported from JSON: /)).toBeVisible();
}

/** The names and node counts of the projects on the local server. */
async function storedProjects(server: { request(path: string): Promise<Response> }) {
	const list = (await (await server.request('/api/projects')).json()) as { id: string }[];
	const all = await Promise.all(
		list.map(async ({ id }) => {
			const project = (await (await server.request(`/api/projects/${id}`)).json()) as {
				name: string;
				canvas_state: unknown;
			};
			const state =
				typeof project.canvas_state === 'string'
					? JSON.parse(project.canvas_state)
					: project.canvas_state;
			return { name: project.name, nodes: (state?.nodes ?? []).length as number };
		})
	);
	return all.sort((a, b) => a.name.localeCompare(b.name));
}

test.describe('new projects and unsaved work', () => {
	test.beforeEach(async ({ cloud, desktop }) => {
		cloud.tokens.set('live-token', ada.id);
		await desktop.install({ files: { 'auth.json': { token: 'live-token', userId: ada.id } } });
	});

	test('"+ New Project" on the dashboard starts an empty project, whose edits stay out of the last one', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		await server.createProject('Coffee shop', { nodes: [point('a', 'Order', 0, 0)], edges: [] });
		await page.goto('/');
		await card(page, 'Coffee shop').getByRole('button').first().click();
		await expect(projectName(page)).toHaveValue('Coffee shop');
		await expect(nodeCount(page)).toHaveText('1');
		// Some work on it: the working copy and the project hold it.
		await sidebar(page)
			.getByRole('group', { name: 'Captured (User Input)' })
			.getByText('string')
			.click();
		await expect
			.poll(() => readSnapshot(page), { timeout: 10_000 })
			.toMatchObject({ projectName: 'Coffee shop', nodes: [{ id: 'a' }, {}] });
		await expect.poll(() => storedProjects(server)).toEqual([{ name: 'Coffee shop', nodes: 2 }]);

		await sidebar(page).getByRole('button', { name: 'Projects', exact: true }).click();
		await expect(page).toHaveURL('/');
		await page.getByRole('button', { name: '+ New Project' }).first().click();
		await expect(page).toHaveURL('/editor');
		await expect(projectName(page)).toHaveValue('Untitled Project');
		await expect(nodeCount(page)).toHaveText('0');
		await expect(discardQuestion(page)).toHaveCount(0);

		// Work on the new project is autosaved as the new project, not into the old one.
		await sidebar(page)
			.getByRole('group', { name: 'Captured (User Input)' })
			.getByText('string')
			.click();
		await expect(nodeCount(page)).toHaveText('1');
		await expect
			.poll(() => readSnapshot(page), { timeout: 10_000 })
			.toMatchObject({ projectName: 'Untitled Project', currentProjectId: null });
		expect(await storedProjects(server)).toEqual([{ name: 'Coffee shop', nodes: 2 }]);

		// Without the request for a new project, the editor still restores the working copy.
		await page.goto('/editor');
		await expect(nodeCount(page)).toHaveText('1');
		await expect(projectName(page)).toHaveValue('Untitled Project');
		expect(problems).toEqual([]);
	});

	test('an imported diagram is not dropped for another project: Cancel keeps it, Save stores it first', async ({
		page,
		server
	}) => {
		// Its save pushes a project the cloud does not hold yet: the cloud's 404 to that
		// question is logged by the browser.
		const problems = watchProblems(page, [/status of 404/]);
		const other = await server.createProject('Delivery', {
			nodes: [point('d', 'Address', 0, 0)],
			edges: []
		});
		await page.goto('/editor');
		await importFile(page, 'Food delivery');
		await expect(nodeCount(page)).toHaveText('2');
		await expect
			.poll(() => readSnapshot(page).then((s) => s?.projectName), { timeout: 10_000 })
			.toBe('Food delivery');

		// Opening another project from the dashboard asks first, with the diagram in view.
		await sidebar(page).getByRole('button', { name: 'Projects', exact: true }).click();
		await card(page, 'Delivery').getByRole('button').first().click();
		const question = discardQuestion(page);
		await expect(question).toBeVisible();
		await expect(question).toContainText('"Food delivery" has changes that are not saved');
		await expect(projectName(page)).toHaveValue('Food delivery');
		await page.screenshot({ path: `${shots}editor-discard-question.png` });
		await question.getByRole('button', { name: 'Cancel' }).click();
		await expect(question).toHaveCount(0);
		await expect(projectName(page)).toHaveValue('Food delivery');
		await expect(nodeCount(page)).toHaveText('2');
		await expect(page).toHaveURL('/editor');

		// The editor's own project list asks too; Save stores the diagram, then opens the other.
		await sidebar(page).getByRole('button', { name: 'Load Project' }).click();
		await page
			.getByRole('dialog', { name: 'Projects' })
			.getByRole('listitem')
			.filter({ hasText: 'Delivery' })
			.getByRole('button')
			.first()
			.click();
		await question.getByRole('button', { name: 'Save' }).click();
		await expect(projectName(page)).toHaveValue('Delivery');
		await expect(page).toHaveURL(`/editor?project=${other.id}`);
		expect(await storedProjects(server)).toEqual([
			{ name: 'Delivery', nodes: 1 },
			{ name: 'Food delivery', nodes: 2 }
		]);

		// A stored project without changes is left without a question.
		await sidebar(page).getByRole('button', { name: 'New Project' }).click();
		await expect(question).toHaveCount(0);
		await expect(nodeCount(page)).toHaveText('0');
		expect(problems).toEqual([]);
	});

	test("the editor's New Project and an import over unsaved work ask; Discard goes on", async ({
		page,
		server
	}) => {
		void server;
		await page.goto('/editor');
		await sidebar(page)
			.getByRole('group', { name: 'Captured (User Input)' })
			.getByText('number')
			.click();
		await expect(nodeCount(page)).toHaveText('1');

		await chooseFile(page, 'Replacement');
		// The file was read; the question holds it back.
		await expect(discardQuestion(page)).toBeVisible();
		await discardQuestion(page).getByRole('button', { name: 'Cancel' }).click();
		await expect(projectName(page)).toHaveValue('Untitled Project');
		await expect(nodeCount(page)).toHaveText('1');

		await sidebar(page).getByRole('button', { name: 'New Project' }).click();
		await discardQuestion(page).getByRole('button', { name: 'Discard' }).click();
		await expect(discardQuestion(page)).toHaveCount(0);
		await expect(nodeCount(page)).toHaveText('0');
	});
});

test('"+ New Project" on the web projects page starts an empty project', async ({
	page,
	cloud
}) => {
	void cloud;
	await page.goto('/sign-in');
	await page.getByPlaceholder('Email').fill(ada.email);
	await page.getByPlaceholder('Password').fill(ada.password);
	await page.getByRole('button', { name: 'Sign In' }).click();
	await expect(page).toHaveURL('/editor');
	// A working copy from an earlier visit, never saved.
	await writeSnapshot(page, {
		nodes: [point('w', 'Kept from before', 0, 0)],
		edges: [],
		projectName: 'Earlier sketch',
		currentProjectId: null
	});
	await page.goto('/projects');
	await page.getByRole('button', { name: '+ New Project' }).first().click();
	await expect(discardQuestion(page)).toBeVisible();
	await discardQuestion(page).getByRole('button', { name: 'Discard' }).click();
	await expect(page).toHaveURL('/editor');
	await expect(projectName(page)).toHaveValue('Untitled Project');
	await expect(nodeCount(page)).toHaveText('0');
	await expect(node(page, 'w')).toHaveCount(0);
});
