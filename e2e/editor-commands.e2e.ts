import type { Locator, Page } from '@playwright/test';
import { node } from './support/canvas';
import { formula, point } from './support/diagrams';
import { expect, shots, test, watchProblems } from './support/fixtures';

/** Where the canvas draws a node, in diagram coordinates. */
async function drawnAt(page: Page, id: string) {
	return node(page, id).evaluate((element) => {
		const match = /translate\(([-\d.]+)px, ?([-\d.]+)px\)/.exec(element.style.transform);
		return { x: Math.round(Number(match?.[1])), y: Math.round(Number(match?.[2])) };
	});
}

/** Drags the selected edge's target end in a view onto a node's left target handle. */
async function dragEdgeEnd(page: Page, view: Locator, nodeId: string) {
	const end = await view.locator('.svelte-flow__edgeupdater-target').boundingBox();
	const handle = await view
		.locator(`.svelte-flow__node[data-id="${nodeId}"] [data-handleid="target-left"]`)
		.boundingBox();
	if (!end || !handle) throw new Error('edge end or handle not drawn');
	await page.mouse.move(end.x + end.width / 2, end.y + end.height / 2);
	await page.mouse.down();
	await page.mouse.move(end.x, end.y + 60, { steps: 5 });
	await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2, { steps: 5 });
	await page.mouse.up();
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
		await page.screenshot({ path: `${shots}edge-panel.png` });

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

	test('hidden kinds stay hidden across a reload, and Shift+T traces the selected node', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const table = {
			id: 'orders',
			type: 'table',
			position: { x: 0, y: 300 },
			data: { label: 'Orders', columns: [], sourceType: 'database', endpoint: '' }
		};
		const project = await server.createProject('Filters', {
			nodes: [point('email', 'Email', 0, 0), formula('total', 'Total', 400, 0), table],
			edges: [edge('e1', 'email', 'total')],
			screens: [
				{
					id: 's1',
					name: 'Checkout',
					imageUrl: '',
					regions: [
						{
							id: 'r1',
							position: { x: 0, y: 0 },
							size: { width: 10, height: 10 },
							elementIds: ['email']
						}
					]
				}
			]
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'orders')).toBeVisible();
		const kinds = page.getByRole('toolbar', { name: 'Node kinds' });
		await kinds.getByTitle('Hide Tables').click();
		await expect(node(page, 'orders')).toBeHidden();
		await expect(kinds.getByTitle('Show Tables')).toHaveText('Tables (1)');
		await expect(kinds.getByRole('button', { name: 'Show All' })).toBeVisible();
		// The explicit save carries the hidden kinds to the server (the autosave writes only the
		// nodes' own hidden flags).
		await page.keyboard.press('Control+s');
		await expect
			.poll(
				async () =>
					(await (await server.request(`/api/projects/${project.id}`)).json()).canvas_state
						.hiddenNodeTypes,
				{ timeout: 10_000 }
			)
			.toEqual(['table']);
		await page.reload();
		await expect(node(page, 'email')).toBeVisible();
		await expect(node(page, 'orders')).toBeHidden();
		await expect(kinds.getByTitle('Show Tables')).toBeVisible();

		await node(page, 'email').click();
		await page.keyboard.press('Shift+T');
		const trace = page.getByRole('complementary', { name: 'Element Trace' });
		await expect(trace.getByText('Used on screens (1)')).toBeVisible();
		await expect(trace.getByRole('button', { name: 'Checkout' })).toBeVisible();
		await expect(trace.getByText('Outputs (1)')).toBeVisible();
		await expect(trace.getByText('Total')).toBeVisible();
		await expect(trace).toBeInViewport({ ratio: 1 });
		await page.screenshot({ path: `${shots}trace-and-filters.png` });
		await page.keyboard.press('Shift+T');
		await expect(trace).toHaveCount(0);

		// The screen filter dims what is not connected to the chosen screen.
		await kinds.getByRole('button', { name: 'Show All' }).click();
		await page
			.getByRole('toolbar', { name: 'Screens' })
			.getByRole('button', { name: 'Checkout' })
			.click();
		await expect(node(page, 'orders')).toHaveClass(/dimmed/);
		await expect(node(page, 'total')).not.toHaveClass(/dimmed/);
		expect(problems).toEqual([]);
	});
});

test.describe('finding nodes', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test('quick-find centres and selects a node far off screen in a large diagram', async ({
		page,
		server
	}) => {
		// A large diagram takes a while to open on a busy machine.
		test.setTimeout(90_000);
		const problems = watchProblems(page);
		const nodes = Array.from({ length: 2000 }, (_, i) =>
			point(`n${i}`, `Field ${i}`, (i % 50) * 300, Math.floor(i / 50) * 200)
		);
		nodes[0] = point('far', 'Invoice number', 0, 0);
		const project = await server.createProject('Large', { nodes, edges: [] });
		await page.goto(`/editor?project=${project.id}`);
		await expect(page.getByTestId('node-count')).toHaveText('2000');
		// Zoomed in near the right edge, the node is out of view. Not at the bottom right: the
		// load's layout-correction toast takes the wheel there while it shows, and the minimap
		// zooms about a point of its own.
		const area = await page.getByRole('application', { name: 'Diagram canvas' }).boundingBox();
		await page.mouse.move(area!.x + area!.width - 60, area!.y + area!.height / 2);
		for (let i = 0; i < 6; i++) await page.mouse.wheel(0, -400);
		await expect(node(page, 'far')).not.toBeInViewport();
		await page.getByRole('application', { name: 'Diagram canvas' }).focus();
		await page.keyboard.press('Control+f');
		const box = page.getByRole('dialog', { name: 'Find a node' });
		await expect(box.getByRole('searchbox')).toBeFocused();
		await box.getByRole('searchbox').fill('invoice numbr');
		await expect(box.getByRole('option').first()).toContainText('Invoice number');
		await page.keyboard.press('Enter');
		await expect(box).toHaveCount(0);
		await expect(node(page, 'far')).toBeInViewport();
		const canvas = await page.getByRole('application', { name: 'Diagram canvas' }).boundingBox();
		const found = await node(page, 'far').boundingBox();
		// Centred in the part of the canvas the properties panel leaves free.
		const middle = (found!.x + found!.width / 2 - canvas!.x) / (canvas!.width - 320);
		expect(Math.abs(middle - 0.5)).toBeLessThan(0.05);
		await expect(page.getByRole('textbox', { name: 'Label' })).toHaveValue('Invoice number');

		// "?" lists the shortcuts of the command table.
		await page.getByRole('application', { name: 'Diagram canvas' }).focus();
		await page.keyboard.press('?');
		const list = page.getByRole('dialog', { name: 'Keyboard shortcuts' });
		await expect(list.getByRole('row', { name: /Duplicate/ })).toContainText('Ctrl+D');
		await expect(list.getByRole('row', { name: /Find a Node/ })).toContainText('Ctrl+K');
		await page.keyboard.press('Escape');
		await expect(list).toHaveCount(0);
		expect(problems).toEqual([]);
	});
});

test.describe('subviews', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test('a subview made from the selection opens, lays out, and leaves the main canvas as it was', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Flows', {
			nodes: [
				point('email', 'Email', 0, 0),
				formula('total', 'Total', 400, 200),
				point('other', 'Other', 800, 0)
			],
			edges: [edge('e1', 'email', 'total'), edge('e2', 'total', 'other')]
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'email')).toBeVisible();
		const mainPlaces = async () =>
			Promise.all(['email', 'total', 'other'].map((id) => drawnAt(page, id)));
		const before = await mainPlaces();

		await node(page, 'email').click();
		await node(page, 'total').click({ modifiers: ['Control'] });
		await page.getByRole('button', { name: 'From Selection' }).click();
		const view = page.getByRole('region', { name: 'Subview', exact: true });
		await expect(view).toBeVisible();
		await expect(view.getByTestId('subview-node-count')).toHaveText('2 nodes');
		await expect(view.locator('.svelte-flow__node')).toHaveCount(2);
		await expect(view.locator('.svelte-flow__edge')).toHaveCount(1);
		await page.screenshot({ path: `${shots}subview.png` });

		await view.getByTitle('Left-Right').click();
		await view.getByRole('button', { name: 'Auto Layout' }).click();
		await view.getByRole('button', { name: 'Back to Canvas' }).click();
		await expect(view).toHaveCount(0);
		await expect(node(page, 'email')).toBeVisible();
		expect(await mainPlaces()).toEqual(before);
		expect(problems).toEqual([]);
	});
	test('an edge end dragged to another node in a subview moves the main edge, and it is saved', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Ends', {
			nodes: [
				point('email', 'Email', 0, 0),
				formula('total', 'Total', 400, 0),
				point('other', 'Other', 400, 300)
			],
			edges: [edge('e1', 'email', 'total')],
			subviews: [
				{
					id: 'v1',
					name: 'Signup flow',
					nodePositions: [
						{ nodeId: 'email', x: 0, y: 0 },
						{ nodeId: 'total', x: 400, y: 0 },
						{ nodeId: 'other', x: 400, y: 300 }
					]
				}
			]
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'email')).toBeVisible();
		await page
			.getByRole('region', { name: 'Subviews' })
			.getByRole('button', { name: 'Signup flow' })
			.click();
		const view = page.getByRole('region', { name: 'Subview', exact: true });
		await expect(view.locator('.svelte-flow__node')).toHaveCount(3);

		// Only a selected edge offers its ends.
		const ends = view.locator('.svelte-flow__edgeupdater');
		await expect(ends).toHaveCount(0);
		await view.locator('.svelte-flow__edge[data-id="e1"] .svelte-flow__edge-interaction').click({
			force: true
		});
		await expect(ends).toHaveCount(2);
		await page.screenshot({ path: `${shots}subview-edge-ends.png` });

		await dragEdgeEnd(page, view, 'other');
		await expect(view.getByLabel('Edge from email to other')).toHaveCount(1);

		// The main diagram's edge follows (same id), and the autosave carries it to the server.
		await expect
			.poll(
				async () =>
					(await (await server.request(`/api/projects/${project.id}`)).json()).canvas_state.edges,
				{ timeout: 10_000 }
			)
			.toEqual([
				expect.objectContaining({
					id: 'e1',
					source: 'email',
					target: 'other',
					targetHandle: 'target-left'
				})
			]);
		await page.screenshot({ path: `${shots}subview-edge-moved.png` });

		await view.getByRole('button', { name: 'Back to Canvas' }).click();
		await expect(page.locator('.svelte-flow__edge')).toHaveCount(1);
		expect(problems).toEqual([]);
	});
});
