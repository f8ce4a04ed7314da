import type { Page } from '@playwright/test';
import { node } from './support/canvas';
import { formula, point } from './support/diagrams';
import { expect, test, watchProblems } from './support/fixtures';

/** Where the canvas draws a node, in diagram coordinates. */
async function drawnAt(page: Page, id: string) {
	return node(page, id).evaluate((element) => {
		const match = /translate\(([-\d.]+)px, ?([-\d.]+)px\)/.exec(element.style.transform);
		return { x: Math.round(Number(match?.[1])), y: Math.round(Number(match?.[2])) };
	});
}

const edge = (id: string, source: string, target: string) => ({
	id,
	source,
	target,
	type: 'typed',
	data: { edgeType: 'flows-to' }
});

test.describe('editor commands', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test('the node menu duplicates a node, and the Delete key removes one with its edges', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Commands', {
			nodes: [point('email', 'Email', 0, 0), formula('total', 'Total', 400, 0)],
			edges: [edge('e1', 'email', 'total')]
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'email')).toBeVisible();

		await node(page, 'email').click({ button: 'right' });
		const menu = page.getByRole('menu');
		await expect(menu.getByRole('menuitem')).toHaveText([
			/Duplicate\s*Ctrl\+D/,
			'Auto Layout Around',
			/Delete\s*Backspace/
		]);
		await menu.getByRole('menuitem', { name: /Duplicate/ }).click();
		await expect(menu).toHaveCount(0);
		const copy = page.locator('.svelte-flow__node', { hasText: 'Email (2)' });
		await expect(copy).toHaveCount(1);
		const copyId = (await copy.getAttribute('data-id')) ?? '';
		expect(await drawnAt(page, copyId)).toEqual({ x: 40, y: 40 });
		// The copy is selected: its properties are open.
		await expect(page.getByRole('textbox', { name: 'Label' })).toHaveValue('Email (2)');

		// A click outside closes the menu without running anything.
		await node(page, 'total').click({ button: 'right' });
		await expect(menu).toBeVisible();
		await page.mouse.click(5, 880);
		await expect(menu).toHaveCount(0);
		await expect(page.locator('.svelte-flow__node')).toHaveCount(3);

		// Typing D in the label field types; it adds nothing.
		await node(page, 'email').click();
		const label = page.getByRole('textbox', { name: 'Label' });
		await label.focus();
		await page.keyboard.press('End');
		await page.keyboard.type('d');
		await expect(label).toHaveValue('Emaild');
		await expect(page.locator('.svelte-flow__node')).toHaveCount(3);
		// Escape closes the properties panel, even from its field.
		await page.keyboard.press('Escape');
		await expect(label).toHaveCount(0);
		// Delete with nothing selected does nothing; with the node selected it goes with its edge.
		await page.keyboard.press('Delete');
		await expect(page.locator('.svelte-flow__node')).toHaveCount(3);
		await node(page, 'email').click();
		await expect(label).toBeVisible();
		await page.keyboard.press('Delete');
		await expect(node(page, 'email')).toHaveCount(0);
		await expect(page.locator('.svelte-flow__edge')).toHaveCount(0);
		await expect(page.locator('.svelte-flow__node')).toHaveCount(2);
		expect(problems).toEqual([]);
	});

	test('the edge panel reverses an edge and the server hears of it', async ({ page, server }) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Edges', {
			nodes: [point('email', 'Email', 0, 0), formula('total', 'Total', 400, 0)],
			edges: [
				{
					...edge('e1', 'email', 'total'),
					sourceHandle: 'source-bottom',
					targetHandle: 'target-top'
				}
			]
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'email')).toBeVisible();
		const patches: { url: string; body: unknown }[] = [];
		page.on('request', (request) => {
			if (request.method() === 'PATCH' && request.url().includes('/edges/'))
				patches.push({ url: request.url(), body: request.postDataJSON() });
		});

		await page.locator('.svelte-flow__edge[data-id="e1"] .svelte-flow__edge-interaction').click({
			force: true
		});
		const panel = page.getByRole('complementary', { name: 'Edit Connection' });
		await expect(panel).toBeVisible();
		await expect(panel.getByRole('textbox', { name: 'From' })).toHaveValue('Email');
		await expect(panel.getByRole('textbox', { name: 'To' })).toHaveValue('Total');
		await expect(
			panel.getByRole('group', { name: 'Source handle position' }).getByTitle('Bottom')
		).toHaveAttribute('aria-pressed', 'true');
		await expect(panel.getByText('Show through shadow')).toBeVisible();

		const answered = page.waitForResponse(
			(response) => response.request().method() === 'PATCH' && response.url().includes('/edges/e1')
		);
		await panel.getByRole('button', { name: 'Reverse Direction' }).click();
		expect((await answered).status()).toBe(200);
		await expect(panel).toHaveCount(0);
		expect(patches).toEqual([
			{
				url: `http://localhost:3456/api/projects/${project.id}/edges/e1`,
				body: {
					source: 'total',
					target: 'email',
					sourceHandle: 'source-top',
					targetHandle: 'target-bottom'
				}
			}
		]);
		const stored = await (await server.request(`/api/projects/${project.id}`)).json();
		expect(stored.canvas_state.edges[0]).toMatchObject({ source: 'total', target: 'email' });

		// A label typed and saved with the keyboard; Escape closes without saving.
		await page.locator('.svelte-flow__edge[data-id="e1"] .svelte-flow__edge-interaction').click({
			force: true
		});
		await panel.getByRole('textbox', { name: 'Label' }).fill('sums');
		await page.keyboard.press('Escape');
		await expect(panel).toHaveCount(0);
		expect(patches).toHaveLength(1);
		await page.locator('.svelte-flow__edge[data-id="e1"] .svelte-flow__edge-interaction').click({
			force: true
		});
		await panel.getByRole('textbox', { name: 'Label' }).fill('sums');
		await page.keyboard.press('Control+Enter');
		await expect(panel).toHaveCount(0);
		await expect.poll(() => patches.length).toBe(2);
		expect(patches[1]?.body).toMatchObject({ data: { label: 'sums', shadowed: false } });
		expect(problems).toEqual([]);
	});
});
