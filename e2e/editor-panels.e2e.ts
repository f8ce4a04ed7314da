import type { Page } from '@playwright/test';
import type { ProjectRecord } from '../interfaces/local-server';
import { expect, shots, test, watchProblems } from './support/fixtures';
import type { LocalServer } from './support/local-server';

const sidebar = (page: Page) => page.getByRole('navigation', { name: 'Editor sidebar' });
const palette = (page: Page) => sidebar(page).getByRole('region', { name: 'Palette' });
const panel = (page: Page) => page.getByRole('complementary', { name: 'Node properties' });
const nodeCount = (page: Page) => page.getByTestId('node-count');

interface StoredNode {
	id: string;
	type: string;
	position: { x: number; y: number };
	data: Record<string, unknown>;
}

async function storedProjects(server: LocalServer): Promise<ProjectRecord[]> {
	return (await (await server.request('/api/projects')).json()) as ProjectRecord[];
}

async function storedNodes(server: LocalServer, id: string): Promise<StoredNode[]> {
	const project = (await (await server.request(`/api/projects/${id}`)).json()) as ProjectRecord;
	const state =
		typeof project.canvas_state === 'string'
			? JSON.parse(project.canvas_state)
			: project.canvas_state;
	return (state as { nodes: StoredNode[] }).nodes;
}

function byLabel(nodes: StoredNode[], label: string): StoredNode {
	const node = nodes.find((n) => n.data.label === label);
	if (!node) throw new Error(`no node labelled ${label} in ${JSON.stringify(nodes)}`);
	return node;
}

test.describe('the editor sidebar', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test('builds a diagram from the palette, switches modes, saves, and finds it all on the server', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		await page.goto('/editor');
		await expect(sidebar(page).getByPlaceholder('Project name...')).toHaveValue('Untitled Project');
		await sidebar(page).getByPlaceholder('Project name...').fill('Panels shop');

		// One of every kind the palette makes, by click.
		const group = (name: string) => palette(page).getByRole('group', { name, exact: true });
		await group('Captured (User Input)').getByRole('button', { name: 'string' }).click();
		await group('Retrieved (From source)').getByRole('button', { name: 'number' }).click();
		await group('Inferred (Computed)').getByRole('button', { name: 'tbd' }).click();
		await group('Actors').getByRole('button', { name: '3rd Party' }).click();
		await group('Components').getByRole('button', { name: '+ Add Component' }).click();
		await group('Tables').getByRole('button', { name: 'API' }).click();
		await group('Transforms').getByRole('button', { name: 'workflow' }).click();
		await expect(nodeCount(page)).toHaveText('7');
		// Clicked nodes are not selected: no panel opens.
		await expect(panel(page)).toHaveCount(0);

		// The mode switch: design (amber) → strict, red while validation forbids the export
		// (the new data points have no source yet).
		const mode = sidebar(page).getByRole('button', { name: /Design Mode|Strict Mode/ });
		await expect(mode).toHaveText(/Design Mode/);
		await expect(mode).toHaveAttribute('title', 'Switch to Strict Mode (M)');
		await expect(mode).toHaveCSS('border-color', 'rgb(245, 158, 11)');
		await mode.click();
		await expect(mode).toHaveText(/Strict Mode/);
		await expect(mode).toHaveAttribute('title', 'Switch to Design Mode (M)');
		await expect(mode).toHaveCSS('background-color', 'rgb(254, 242, 242)');
		await expect(mode).toHaveCSS('color', 'rgb(153, 27, 27)');

		// Layout mode hides the palette and shows the layout controls.
		await sidebar(page).getByRole('button', { name: 'Layout Mode' }).click();
		await expect(palette(page)).toHaveCount(0);
		await expect(sidebar(page)).toContainText('Drag nodes to reposition. Click to pin/unpin.');
		await sidebar(page).getByRole('button', { name: 'Right-Left' }).click();
		await expect(sidebar(page).getByRole('button', { name: 'Right-Left' })).toHaveAttribute(
			'aria-pressed',
			'true'
		);
		await sidebar(page).getByRole('button', { name: 'Layout Mode' }).click();
		await expect(palette(page)).toBeVisible();

		// A subview, listed with its node count.
		await sidebar(page).getByRole('button', { name: '+ New Subview' }).click();
		// It opens empty in place of the canvas; back on the canvas it is listed.
		const subview = page.getByRole('region', { name: 'Subview', exact: true });
		await expect(subview.getByTestId('subview-node-count')).toHaveText('0 nodes');
		await subview.getByRole('button', { name: 'Back to Canvas' }).click();
		const subviews = sidebar(page).getByRole('region', { name: 'Subviews' });
		await expect(subviews.getByRole('listitem')).toHaveText(/New Subview\s*0 nodes/);
		await page.screenshot({ path: `${shots}editor-sidebar.png` });

		await sidebar(page).getByRole('button', { name: 'Save Project' }).click();
		await expect(sidebar(page).getByRole('button', { name: 'Save Project' })).toBeEnabled();
		await expect(sidebar(page).getByRole('button', { name: 'Sync status: synced' })).toBeEnabled();

		const [project, ...others] = await storedProjects(server);
		expect(others).toEqual([]);
		expect(project!.name).toBe('Panels shop');
		const nodes = await storedNodes(server, project!.id);
		expect(nodes.map((n) => [n.type, n.data.label])).toEqual([
			['datapoint', 'New string'],
			['datapoint', 'New number'],
			['datapoint', 'New tbd'],
			['actor', 'New Third-party'],
			['component', 'New Component'],
			['table', 'New api table'],
			['transform', 'New workflow']
		]);
		expect(byLabel(nodes, 'New number').data).toEqual({
			label: 'New number',
			type: 'number',
			source: 'retrieved',
			sourceDefinition: '',
			constraints: []
		});
		// The palette's grid: the seventh node stands in the seventh column of the first row.
		const seventh = byLabel(nodes, 'New workflow').position;
		expect(Math.abs(seventh.x - (300 + 6 * 280))).toBeLessThanOrEqual(7.5);
		expect(Math.abs(seventh.y - 200)).toBeLessThanOrEqual(7.5);

		// After a reload the project comes back from the server with its subview.
		await page.goto(`/editor?project=${project!.id}`);
		await expect(sidebar(page).getByPlaceholder('Project name...')).toHaveValue('Panels shop');
		await expect(nodeCount(page)).toHaveText('7');
		await expect(subviews.getByRole('listitem')).toHaveText(/New Subview/);
		await subviews.getByRole('button', { name: 'Delete subview' }).click();
		await expect(subviews.getByRole('listitem')).toHaveCount(0);
		expect(problems).toEqual([]);
	});

	test('collapses to a strip and stays collapsed after a reload', async ({ page, server }) => {
		void server;
		await page.goto('/editor');
		await sidebar(page).getByRole('button', { name: 'Collapse sidebar' }).click();
		await expect(sidebar(page).getByPlaceholder('Project name...')).toHaveCount(0);
		await expect(sidebar(page)).toHaveCSS('width', '40px');
		expect(
			await page.evaluate(() => document.documentElement.style.getPropertyValue('--sidebar-width'))
		).toBe('40px');
		expect(await page.evaluate(() => localStorage.getItem('pelorant-sidebar-collapsed'))).toBe(
			'true'
		);
		await page.reload();
		await sidebar(page).getByRole('button', { name: 'Expand sidebar' }).click();
		await expect(sidebar(page)).toHaveCSS('width', '240px');
		expect(await page.evaluate(() => localStorage.getItem('pelorant-sidebar-collapsed'))).toBe(
			'false'
		);
	});

	test('"From Selection" without a selection warns and creates nothing', async ({
		page,
		server
	}) => {
		void server;
		await page.goto('/editor');
		await sidebar(page).getByRole('button', { name: 'From Selection' }).click();
		await expect(page.getByText('Select one or more nodes on the canvas first.')).toBeVisible();
		await expect(
			sidebar(page).getByRole('region', { name: 'Subviews' }).getByRole('listitem')
		).toHaveCount(0);
	});
});
