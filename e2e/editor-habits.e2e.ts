// What users of other diagram tools expect of the editor: keys, focus, the view following
// new work, reasons for refusals, and controls within reach.
import type { Page } from '@playwright/test';
import { flowEdge } from '../bench/canvas/showcase';
import { drawConnection, node } from './support/canvas';
import { formula, point } from './support/diagrams';
import { expect, shots, test, watchProblems } from './support/fixtures';

const sidebar = (page: Page) => page.getByRole('navigation', { name: 'Editor sidebar' });
const projectName = (page: Page) => page.getByPlaceholder('Project name...');
const panel = (page: Page) => page.getByRole('complementary', { name: 'Node properties' });
const toasts = (page: Page) => page.getByRole('region', { name: /Notifications/ });

/** Whether the node lies wholly inside the canvas and left of any panel over it. */
async function whollyVisible(page: Page, id: string) {
	return node(page, id).evaluate((element) => {
		const box = element.getBoundingClientRect();
		const pane = document.querySelector('.pelorant-canvas')?.getBoundingClientRect();
		const cover = document.querySelector('.edit-panel')?.getBoundingClientRect();
		if (!pane) return false;
		const right = cover ? Math.min(pane.right, cover.left) : pane.right;
		return (
			box.left >= pane.left &&
			box.right <= right &&
			box.top >= pane.top &&
			box.bottom <= pane.bottom
		);
	});
}

test.describe('editor habits', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test('keys raise no warnings, and a click on the canvas takes the focus from the name field', async ({
		page,
		server
	}) => {
		const warnings: string[] = [];
		page.on('console', (message) => {
			if (message.type() === 'warning' || message.type() === 'error') warnings.push(message.text());
		});
		const project = await server.createProject('Keys', {
			nodes: [point('a', 'A', 0, 0), point('b', 'B', 400, 200)],
			edges: []
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'a')).toBeVisible();

		await projectName(page).fill('Keys renamed');
		await projectName(page).press('End');
		await page.keyboard.type('!');
		await expect(projectName(page)).toHaveValue('Keys renamed!');
		expect(warnings.filter((text) => text.includes('svelte-put/shortcut'))).toEqual([]);

		const pane = await page.locator('.svelte-flow__pane').boundingBox();
		if (!pane) throw new Error('no pane');
		await page.mouse.click(pane.x + pane.width / 2, pane.y + 40);
		expect(
			await page.evaluate(() => document.activeElement?.closest('.pelorant-canvas') !== null)
		).toBe(true);
		// The name field no longer gets the keys: its text stays as typed.
		await page.keyboard.press('Control+z');
		await page.keyboard.press('a');
		await page.keyboard.press('Shift');
		await expect(projectName(page)).toHaveValue('Keys renamed!');

		// A press on a node takes the focus too.
		await projectName(page).click();
		await node(page, 'b').click();
		expect(
			await page.evaluate(() => document.activeElement?.closest('.pelorant-canvas') !== null)
		).toBe(true);
		expect(warnings.filter((text) => text.includes('svelte-put/shortcut'))).toEqual([]);
	});

	test('a node added from the palette is brought into view, also beside an open panel', async ({
		page
	}) => {
		await page.goto('/editor');
		const captured = sidebar(page).getByRole('group', { name: 'Captured (User Input)' });
		// The palette places nodes 280 apart across: the fourth lies beyond the right edge of
		// a 1400-pixel window at the first zoom.
		// The canvas holds only the nodes near the view: the newest is the last it holds.
		const newest = page.locator('.svelte-flow__node').last();
		const ids: string[] = [];
		for (let i = 0; i < 6; i++) {
			await captured.getByText('string').click();
			await expect(page.getByTestId('node-count')).toHaveText(String(i + 1));
			const id = (await newest.getAttribute('data-id')) ?? '';
			expect(ids).not.toContain(id);
			ids.push(id);
			await expect.poll(() => whollyVisible(page, id)).toBe(true);
		}

		// With a node's properties open, the next one lands in view left of the panel.
		await node(page, ids[5] ?? '').click();
		await expect(panel(page)).toBeVisible();
		await sidebar(page).getByRole('group', { name: 'Actors' }).getByText('User').click();
		const added = page.locator('.svelte-flow__node-actor');
		await expect(added).toHaveCount(1);
		const id = (await added.getAttribute('data-id')) ?? '';
		await expect.poll(() => whollyVisible(page, id)).toBe(true);
	});

	test('Auto Layout fits the view to the result', async ({ page, server }) => {
		// A chain along one row: laid out top-down it becomes a column taller than the window.
		const ids = Array.from({ length: 9 }, (_, i) => `n${i}`);
		const project = await server.createProject('Chain', {
			nodes: ids.map((id, i) => point(id, `Step ${i}`, i * 260, 0)),
			edges: ids.slice(1).map((id, i) => flowEdge(`e${i}`, ids[i] ?? '', id))
		});
		await page.goto(`/editor?project=${project.id}`);
		for (const id of ids) await expect(node(page, id)).toBeInViewport();

		await sidebar(page).getByTitle('Toggle layout mode (L)').click();
		await sidebar(page).getByRole('button', { name: 'Auto Layout' }).click();
		await page.waitForTimeout(600);
		for (const id of ids) await expect(node(page, id)).toBeInViewport({ ratio: 0.99 });
		await page.screenshot({ path: `${shots}editor-after-layout.png` });
	});

	test('a refused connection says why, in the words of the connection rule', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Strict points', {
			nodes: [
				point('opted', 'Opted in', 0, 0, 'boolean'),
				point('count', 'Count', 400, 0, 'number', 'inferred'),
				point('name', 'Name', 0, 250),
				point('greeting', 'Greeting', 400, 250, 'string', 'inferred')
			],
			edges: []
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'count')).toBeVisible();
		await sidebar(page).getByTitle('Switch to Strict Mode (M)').click();
		// The analysis panel opens over the right edge; the nodes stay clear of it.
		await page
			.getByRole('complementary', { name: 'Analysis' })
			.getByRole('button', { name: 'Close' })
			.click();

		await drawConnection(page, 'opted', 'count');
		await expect(toasts(page)).toContainText('Strict mode: a boolean cannot flow into a number');
		await expect(page.getByTestId('edge-count')).toHaveText('0');
		await page.screenshot({ path: `${shots}editor-refused-connection.png` });

		// An allowed connection is drawn without a word.
		await drawConnection(page, 'name', 'greeting');
		await expect(page.getByTestId('edge-count')).toHaveText('1');
		// Drawn twice, the rule says it exists already.
		await drawConnection(page, 'name', 'greeting');
		await expect(toasts(page)).toContainText('These nodes are already connected');
		expect(problems).toEqual([]);
	});

	test('handles are caught beyond their drawn square, which keeps its size', async ({
		page,
		server
	}) => {
		const project = await server.createProject('Handles', {
			nodes: [point('a', 'A', 0, 0)],
			edges: []
		});
		await page.goto(`/editor?project=${project.id}`);
		const handle = node(page, 'a').locator('[data-handleid="source-right"]');
		await expect(handle).toBeVisible();
		const box = await handle.boundingBox();
		if (!box) throw new Error('no handle');
		const zoom = await page.evaluate(() => {
			const t = document.querySelector<HTMLElement>('.svelte-flow__viewport')?.style.transform;
			return Number(/scale\(([\d.]+)\)/.exec(t ?? '')?.[1] ?? 1);
		});
		// Drawn as before: six pixels (at the current zoom).
		expect(Math.round(box.width / zoom)).toBe(6);
		// Six pixels outside the drawn square, the point still answers the pointer.
		const caught = await page.evaluate(
			({ x, y }) =>
				document
					.elementFromPoint(x, y)
					?.closest('.svelte-flow__handle')
					?.getAttribute('data-handleid'),
			{ x: box.x + box.width + 6 * zoom, y: box.y + box.height / 2 }
		);
		expect(caught).toBe('source-right');
	});

	test('a double click opens the node with its label ready; Save Changes and Escape leave no ring', async ({
		page,
		server
	}) => {
		const project = await server.createProject('Labels', {
			nodes: [point('a', 'Email', 0, 0), point('b', 'Phone', 400, 0)],
			edges: []
		});
		await page.goto(`/editor?project=${project.id}`);
		await node(page, 'a').dblclick();
		const label = panel(page).getByPlaceholder('Enter label...');
		await expect(label).toBeFocused();
		await page.keyboard.type('Work email');
		await panel(page).getByRole('button', { name: 'Save Changes' }).click();
		await expect(node(page, 'a')).toContainText('Work email');
		await expect(node(page, 'a')).toHaveClass(/selected/);

		await page.keyboard.press('Escape');
		await expect(panel(page)).toHaveCount(0);
		await expect(node(page, 'a')).not.toHaveClass(/selected/);
	});

	test('"Export anyway" downloads the file with errors and throws nothing', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Unfinished', {
			nodes: [point('email', 'Email', 0, 0), formula('total', 'Total', 400, 0)],
			edges: []
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'total')).toBeVisible();
		await sidebar(page).getByTitle('Switch to Strict Mode (M)').click();
		await sidebar(page).getByRole('button', { name: 'Export JSON' }).click();
		const question = page.getByRole('alertdialog', { name: 'Export with errors?' });
		await expect(question).toBeVisible();
		const download = page.waitForEvent('download');
		await question.getByRole('button', { name: 'Export anyway' }).click();
		expect((await download).suggestedFilename()).toMatch(/^pelorant-\d{4}-\d{2}-\d{2}\.json$/);
		await expect(question).toHaveCount(0);
		expect(problems).toEqual([]);
	});

	test('at 900 pixels high the sidebar shows Analyse, Export and Import without scrolling', async ({
		page,
		server
	}) => {
		const project = await server.createProject('Reach', {
			nodes: [point('a', 'A', 0, 0)],
			edges: []
		});
		await page.setViewportSize({ width: 1400, height: 900 });
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'a')).toBeVisible();
		for (const name of ['Analyse', 'Export JSON', 'Export PNG'])
			await expect(sidebar(page).getByRole('button', { name })).toBeInViewport({ ratio: 1 });
		await expect(sidebar(page).getByText('Import JSON / YAML')).toBeInViewport({ ratio: 1 });
		await expect(sidebar(page).getByRole('button', { name: 'Sign Out' })).toBeInViewport({
			ratio: 1
		});
	});

	test('the editor at 1400 × 900 with a small diagram', async ({ page, server }) => {
		const project = await server.createProject('Food delivery', {
			nodes: [
				{
					id: 'customer',
					type: 'actor',
					position: { x: 0, y: 120 },
					data: { label: 'Customer', actorType: 'user' }
				},
				{
					id: 'form',
					type: 'component',
					position: { x: 260, y: 100 },
					data: { label: 'Order form', displays: [], captures: ['address'] }
				},
				point('address', 'Delivery address', 560, 0),
				point('items', 'Items', 560, 220, 'array'),
				{
					id: 'total',
					type: 'transform',
					position: { x: 860, y: 220 },
					data: {
						label: 'Order total',
						type: 'formula',
						inputs: [],
						outputs: [],
						logic: { type: 'formula', content: 'sum(items.price)' }
					}
				},
				{
					id: 'orders',
					type: 'table',
					position: { x: 860, y: -40 },
					data: {
						label: 'Orders',
						sourceType: 'database',
						columns: [{ name: 'address', type: 'string' }]
					}
				}
			],
			edges: [
				flowEdge('e1', 'customer', 'form'),
				flowEdge('e2', 'form', 'address'),
				flowEdge('e3', 'form', 'items'),
				flowEdge('e4', 'items', 'total'),
				flowEdge('e5', 'address', 'orders')
			]
		});
		await page.setViewportSize({ width: 1400, height: 900 });
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'orders')).toBeVisible();
		await node(page, 'total').click();
		await expect(panel(page)).toBeVisible();
		await page.waitForTimeout(500);
		await page.screenshot({ path: `${shots}editor-1400x900.png` });
	});
});
