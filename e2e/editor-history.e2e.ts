import type { Page } from '@playwright/test';
import { drawConnection } from './support/canvas';
import { expect, test, watchProblems } from './support/fixtures';

const counts = async (page: Page) => ({
	nodes: await page.getByTestId('node-count').textContent(),
	edges: await page.getByTestId('edge-count').textContent()
});

test.describe('undo and redo', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test('a deleted node comes back with its edge, goes again, and the result is saved', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		await page.goto('/editor');
		const captured = page.getByRole('group', { name: 'Captured (User Input)' });
		const inferred = page.getByRole('group', { name: 'Inferred (Computed)' });
		await captured.getByRole('button', { name: 'string', exact: true }).click();
		await inferred.getByRole('button', { name: 'string', exact: true }).click();
		const cards = page.locator('.svelte-flow__node');
		await expect(cards).toHaveCount(2);
		const [first, second] = await Promise.all(
			[0, 1].map((i) => cards.nth(i).getAttribute('data-id'))
		);
		await drawConnection(page, first!, second!);
		await expect.poll(() => counts(page)).toEqual({ nodes: '2', edges: '1' });

		await cards.nth(0).click();
		await page.getByRole('button', { name: 'Delete Node' }).click();
		await expect.poll(() => counts(page)).toEqual({ nodes: '1', edges: '0' });

		await page.keyboard.press('ControlOrMeta+z');
		await expect.poll(() => counts(page)).toEqual({ nodes: '2', edges: '1' });
		await expect(page.locator(`.svelte-flow__node[data-id="${first}"]`)).toBeVisible();

		await page.keyboard.press('ControlOrMeta+Shift+z');
		await expect.poll(() => counts(page)).toEqual({ nodes: '1', edges: '0' });

		// The sidebar's buttons are the same commands.
		await page.getByRole('button', { name: 'Undo', exact: true }).click();
		await expect.poll(() => counts(page)).toEqual({ nodes: '2', edges: '1' });
		await page.getByRole('button', { name: 'Redo', exact: true }).click();
		await expect.poll(() => counts(page)).toEqual({ nodes: '1', edges: '0' });

		await page.keyboard.press('ControlOrMeta+s');
		await expect
			.poll(async () => {
				const listed = (await (await server.request('/api/projects')).json()) as {
					id: string;
					name: string;
				}[];
				const saved = listed.find((p) => p.name === 'Untitled Project');
				if (!saved) return null;
				const project = (await (await server.request(`/api/projects/${saved.id}`)).json()) as {
					canvas_state: string | { nodes: { id: string }[]; edges: unknown[] };
				};
				const state =
					typeof project.canvas_state === 'string'
						? JSON.parse(project.canvas_state)
						: project.canvas_state;
				return { nodes: state.nodes.map((n: { id: string }) => n.id), edges: state.edges.length };
			})
			.toEqual({ nodes: [second], edges: 0 });
		expect(problems).toEqual([]);
	});

	test('keys typed into the project name stay there', async ({ page }) => {
		await page.goto('/editor');
		// No project is followed: nothing stands above the canvas, which starts at the top.
		await expect(page.getByRole('application', { name: 'Diagram canvas' })).toBeVisible();
		await expect(page.locator('.live-bar')).toHaveCount(0);
		expect((await page.getByRole('application', { name: 'Diagram canvas' }).boundingBox())?.y).toBe(
			0
		);
		const name = page.getByRole('textbox', { name: 'Project name' });
		await name.fill('Shop');
		await name.press('l');
		await name.press('m');
		await expect(name).toHaveValue('Shoplm');
		await expect(page.getByRole('button', { name: /Layout Mode/ })).toHaveAttribute(
			'aria-pressed',
			'false'
		);
	});
});
