import { readFile } from 'node:fs/promises';
import { node } from './support/canvas';
import { point } from './support/diagrams';
import { expect, shots, test, watchProblems } from './support/fixtures';

const edge = (id: string, source: string, target: string, data: Record<string, unknown> = {}) => ({
	id,
	source,
	target,
	type: 'typed',
	data: { edgeType: 'flows-to', ...data }
});

const transform = (id: string, label: string, type: string, x: number, y: number) => ({
	id,
	type: 'transform',
	position: { x, y },
	data: {
		label,
		type,
		description: '',
		inputs: [],
		outputs: [],
		logic: { type: 'formula', content: '' }
	}
});

const table = (id: string, label: string, x: number, y: number) => ({
	id,
	type: 'table',
	position: { x, y },
	data: { label, sourceType: 'database', columns: [], endpoint: '' }
});

test.describe('decision trees', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test('a tree generated from a validation transform is listed, shown, kept across a reload, exported and deleted', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Trees', {
			nodes: [
				point('age', 'Age', 0, 0),
				table('people', 'People', 0, 200),
				transform('check', 'Eligibility', 'validation', 400, 100)
			],
			edges: [edge('e1', 'age', 'check'), edge('e2', 'people', 'check')]
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'check')).toBeVisible();

		await node(page, 'check').getByRole('button', { name: 'Generate Decision Tree' }).click();
		const dialog = page.getByRole('dialog', { name: 'Generate Decision Tree' });
		await expect(dialog).toBeVisible();
		const name = dialog.getByRole('textbox', { name: 'Tree Name' });
		await expect(name).toHaveValue('Eligibility Decision Tree');
		await expect(name).toBeFocused();
		// Cleared, the name is filled again at once.
		await name.fill('');
		await expect(name).toHaveValue('Eligibility Decision Tree');
		await name.fill('Who may apply');
		await dialog.getByRole('button', { name: 'Next' }).click();
		await expect(dialog).toContainText(
			'Upstream trace found 3 nodes (1 datapoint, 1 table, 1 transform), 2 edges, depth 1.'
		);
		const options = dialog.getByRole('radio');
		await expect(options).toHaveCount(2);
		await expect(options.first()).toBeChecked();
		await dialog.getByText('People').click();
		await page.screenshot({ path: `${shots}tree-dialog.png` });
		const stored = page.waitForResponse(
			(r) => r.request().method() === 'POST' && r.url().endsWith('/decision-trees')
		);
		await dialog.getByRole('button', { name: 'Generate' }).click();
		expect((await stored).status()).toBe(201);
		await expect(dialog).toHaveCount(0);

		const viewer = page.getByRole('complementary', { name: 'Decision tree' });
		await expect(viewer.getByRole('heading', { name: 'Who may apply' })).toBeVisible();
		await expect(viewer).toContainText('5 nodes, 4 edges · from "Eligibility"');
		await expect(viewer.locator('.tree-node')).toHaveCount(5);
		await expect(viewer.locator('.tree-node[data-type="decision"]')).toContainText('Age');
		await expect(page.getByText('Generated "Who may apply" with 5 nodes')).toBeVisible();
		const list = page.getByRole('region', { name: 'Decision Trees' });
		await expect(list.getByRole('button', { name: /Who may apply/ })).toBeVisible();
		await expect(list).toContainText('5n / 4e');
		await page.screenshot({ path: `${shots}tree-viewer.png` });

		// Escape closes the viewer; the list stays.
		await page.keyboard.press('Escape');
		await expect(viewer).toHaveCount(0);

		await page.reload();
		await expect(node(page, 'check')).toBeVisible();
		await expect(list.getByRole('button', { name: /Who may apply/ })).toBeVisible();
		await list.getByRole('button', { name: /Who may apply/ }).click();
		await expect(viewer.locator('.tree-node')).toHaveCount(5);

		const download = page.waitForEvent('download');
		await viewer.getByRole('button', { name: 'Export' }).click();
		const file = await download;
		expect(file.suggestedFilename()).toMatch(
			/^decision-tree-who-may-apply-\d{4}-\d{2}-\d{2}\.json$/
		);
		const exported = JSON.parse(await readFile((await file.path()) ?? '', 'utf8'));
		expect(exported).toMatchObject({
			version: '1.0.0',
			type: 'decision-tree',
			metadata: { name: 'Who may apply', description: null, projectId: project.id, nodeCount: 5 },
			tree: { rootNodeId: 'dt-node-1' }
		});

		await list.getByRole('button', { name: 'Delete tree' }).click();
		await expect(viewer).toHaveCount(0);
		await expect(list).toHaveCount(0);
		await expect(page.getByText('Decision tree deleted')).toBeVisible();
		const left = await (await server.request(`/api/projects/${project.id}/decision-trees`)).json();
		expect(left).toEqual([]);
		expect(problems).toEqual([]);
	});
});

test.describe('suggestions and shadows', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test('in strict mode a data point without a source shows a card; create adds the node, undo brings the card back', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Suggest', {
			nodes: [point('email', 'Email', 600, 0, 'string', 'retrieved')],
			edges: []
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'email')).toBeVisible();
		await expect(page.locator('.suggestion-card')).toHaveCount(0);

		await page.getByRole('button', { name: /Design Mode/ }).click();
		const card = page.locator('.suggestion-card');
		await expect(card).toHaveCount(1);
		await expect(card).toContainText('Suggested: Data Source');
		await expect(card).toContainText('MISSING SOURCE');
		await expect(page.getByRole('button', { name: /Suggestions/ })).toContainText('1');
		await page.screenshot({ path: `${shots}suggestion-card.png` });

		await card.click();
		await expect(card).toHaveCount(0);
		await expect(page.locator('.svelte-flow__node[data-id]')).toHaveCount(2);
		const created = page.locator('.svelte-flow__node-table', { hasText: 'Suggested: Data Source' });
		await expect(created).toHaveCount(1);
		await expect(page.locator('.svelte-flow__edge')).toHaveCount(1);
		await expect(page.getByText('Created table from suggestion')).toBeVisible();
		// The finding is gone with it.
		await expect(page.getByRole('button', { name: /Suggestions/ })).not.toContainText('1');

		await page.locator('.pelorant-canvas').click({ position: { x: 5, y: 5 } });
		await page.keyboard.press('Control+z');
		await expect(created).toHaveCount(0);
		await expect(card).toHaveCount(1);
		expect(problems).toEqual([]);
	});

	test('dragging a card onto a node of its kind merges it; a card dismissed stays away', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Merge', {
			nodes: [
				point('email', 'Email', 600, 0, 'string', 'retrieved'),
				table('users', 'Users', 600, 400),
				point('phone', 'Phone', 1200, 0, 'string', 'retrieved'),
				// Keeps the cards left of the data points inside the fitted view.
				{ id: 'someone', type: 'actor', position: { x: 0, y: 400 }, data: { label: 'Someone' } }
			],
			edges: []
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'users')).toBeVisible();
		await page.getByRole('button', { name: /Design Mode/ }).click();
		const emailCard = page.locator('[data-id="zombie-table-email"]');
		await expect(emailCard).toBeVisible();

		const from = await emailCard.boundingBox();
		const to = await node(page, 'users').boundingBox();
		if (!from || !to) throw new Error('card or table not drawn');
		await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
		await page.mouse.down();
		await page.mouse.move(from.x + from.width / 2 + 10, from.y + from.height / 2 + 10, {
			steps: 3
		});
		await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: 8 });
		await expect(node(page, 'users')).toHaveAttribute('data-drop-target', 'true');
		await expect(node(page, 'phone')).toHaveAttribute('data-compatible-drop-target', 'false');
		await page.mouse.up();

		await expect(page.getByText('Merged suggestion with Users')).toBeVisible();
		await expect(emailCard).toHaveCount(0);
		await expect(page.locator('.svelte-flow__edge[data-id]')).toHaveCount(1);
		await expect(node(page, 'users')).toHaveAttribute('data-drop-target', 'false');

		// Strict mode opened the analysis panel over the canvas's right edge.
		await page
			.getByRole('complementary', { name: 'Analysis' })
			.getByRole('button', { name: 'Close' })
			.click();
		await page
			.locator('[data-id="zombie-table-phone"]')
			.getByRole('button', { name: 'Dismiss suggestion' })
			.click();
		await expect(page.getByText('Suggestion dismissed')).toBeVisible();
		await expect(page.locator('.suggestion-card')).toHaveCount(0);
		expect(problems).toEqual([]);
	});

	test('"Show through shadow" draws the transform near the far node and hides it; removing the shadow shows it again', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Shadow', {
			nodes: [
				transform('tax', 'Tax', 'validation', 1000, 1000),
				point('price', 'Price', 0, 0, 'string', 'inferred')
			],
			edges: [edge('e1', 'tax', 'price')]
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'tax')).toBeVisible();

		const panel = page.getByRole('complementary', { name: 'Edit Connection' });
		// The edge's path takes its final shape once both nodes are measured: a click aimed
		// at it just before may miss, so it is clicked until the panel opens.
		await expect(async () => {
			await page
				.locator('.svelte-flow__edge[data-id="e1"] .svelte-flow__edge-interaction')
				.click({ force: true });
			await expect(panel).toBeVisible({ timeout: 1000 });
		}).toPass({ timeout: 10_000 });
		await panel.getByText('Show through shadow').click();
		await panel.getByRole('button', { name: 'Save' }).click();
		await expect(panel).toHaveCount(0);

		const shadow = node(page, 'shadow-e1');
		await expect(shadow).toBeVisible();
		await expect(shadow).toContainText('Tax');
		const place = await shadow.evaluate((element) => element.style.transform);
		expect(place).toMatch(/translate\(300px, ?300px\)/);
		await expect(node(page, 'tax')).toHaveCount(0);
		await expect(page.locator('.svelte-flow__edge[data-id="e1"]')).toHaveCount(1);
		await page.screenshot({ path: `${shots}shadow-node.png` });

		await shadow.getByRole('button', { name: 'Remove shadow' }).click();
		await expect(shadow).toHaveCount(0);
		await expect(node(page, 'tax')).toBeVisible();
		expect(problems).toEqual([]);
	});
});
