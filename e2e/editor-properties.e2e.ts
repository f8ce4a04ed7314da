import type { Page } from '@playwright/test';
import type { ProjectRecord } from '../interfaces/local-server';
import { expect, shots, test, watchProblems } from './support/fixtures';

const sidebar = (page: Page) => page.getByRole('navigation', { name: 'Editor sidebar' });
const palette = (page: Page) => sidebar(page).getByRole('region', { name: 'Palette' });
const group = (page: Page, name: string) => palette(page).getByRole('group', { name, exact: true });
const panel = (page: Page) => page.getByRole('complementary', { name: 'Node properties' });
const canvasNode = (page: Page, label: string) =>
	page.locator('.svelte-flow__node').filter({ hasText: label });

/** Opens the panel for a node; the open panel lies over the canvas's right edge, so it is
 * closed first. */
async function select(page: Page, label: string) {
	if (await panel(page).count()) await page.keyboard.press('Escape');
	await canvasNode(page, label).click();
	await expect(panel(page).getByPlaceholder('Enter label...')).toHaveValue(label);
}

interface StoredNode {
	id: string;
	type: string;
	position: { x: number; y: number };
	data: Record<string, unknown>;
}

test('builds a diagram by hand, edits every kind in the properties panel, and keeps it on the server', async ({
	page,
	server,
	cloud,
	desktop
}) => {
	// The fake cloud answers the editor's update check.
	void cloud;
	const problems = watchProblems(page);
	await desktop.install();
	await page.goto('/editor');
	await sidebar(page).getByPlaceholder('Project name...').fill('Hand built');

	// Clicked palette buttons add nodes without selecting them.
	await group(page, 'Captured (User Input)').getByRole('button', { name: 'string' }).click();
	await group(page, 'Tables').getByRole('button', { name: 'Database' }).click();
	await group(page, 'Transforms').getByRole('button', { name: 'formula' }).click();
	await group(page, 'Transforms').getByRole('button', { name: 'workflow' }).click();
	await group(page, 'Actors').getByRole('button', { name: 'User' }).click();
	await group(page, 'Components').getByRole('button', { name: '+ Add Component' }).click();
	// The canvas draws only what is in view: fit the palette's row into it.
	await page.getByRole('button', { name: /fit view/i }).click();
	await expect(page.locator('.svelte-flow__node')).toHaveCount(6);
	await expect(panel(page)).toHaveCount(0);

	// A dragged button becomes a selected node under the pointer, and the panel opens for it.
	await group(page, 'Retrieved (From source)')
		.getByRole('button', { name: 'number' })
		.dragTo(page.locator('.svelte-flow__pane'), { targetPosition: { x: 500, y: 600 } });
	await expect(panel(page).getByRole('heading')).toHaveText('Edit Datapoint');
	await expect(panel(page).getByPlaceholder('Enter label...')).toHaveValue('New Datapoint');
	await expect(
		panel(page).getByRole('group', { name: 'Source' }).getByRole('button', { name: 'retrieved' })
	).toHaveAttribute('aria-pressed', 'true');
	await expect(
		panel(page).getByRole('group', { name: 'Data Type' }).getByRole('button', { name: 'string' })
	).toHaveAttribute('aria-pressed', 'true');

	// Data point: every field, saved with the button.
	await panel(page).getByPlaceholder('Enter label...').fill('Unit price');
	await panel(page)
		.getByRole('group', { name: 'Data Type' })
		.getByRole('button', { name: 'number' })
		.click();
	await panel(page).getByPlaceholder('Where does this data come from?').fill('Price list');
	await panel(page).getByPlaceholder('required, max:100, unique...').fill(' required ,, min:0 ,');
	await panel(page).getByRole('button', { name: 'Save Changes' }).click();
	await expect(canvasNode(page, 'Unit price')).toBeVisible();
	await expect(panel(page)).toBeVisible();

	// Table: columns edited, saved with Ctrl+Enter from inside a field.
	await select(page, 'New database table');
	await expect(panel(page).getByRole('heading')).toHaveText('Edit Table');
	await panel(page).getByPlaceholder('Enter label...').fill('Products');
	await panel(page).getByRole('button', { name: /^api$/i }).click();
	await panel(page).getByPlaceholder('e.g., /api/users, postgres://...').fill('/api/products');
	await panel(page).getByRole('button', { name: '+ Add Column' }).click();
	await panel(page).getByRole('button', { name: '+ Add Column' }).click();
	await panel(page).getByPlaceholder('Column name').first().fill('sku');
	await panel(page).getByPlaceholder('Column name').nth(1).fill('price');
	await panel(page)
		.getByRole('group', { name: 'Column 2' })
		.getByRole('button', { name: 'number' })
		.click();
	await panel(page).getByPlaceholder('Column name').nth(1).press('Control+Enter');
	await expect(canvasNode(page, 'Products')).toBeVisible();

	// A column type changed and then dropped with Escape (from inside a field) changes nothing.
	await panel(page)
		.getByRole('group', { name: 'Column 1' })
		.getByRole('button', { name: 'boolean' })
		.click();
	await panel(page).getByPlaceholder('Column name').first().press('Escape');
	await expect(panel(page)).toHaveCount(0);

	// Workflow: members linked to the formula, which is the only candidate.
	await select(page, 'New workflow');
	await expect(panel(page).getByRole('heading')).toHaveText('Edit Transform');
	await panel(page).getByPlaceholder('What does this transform do?').fill('Checkout steps');
	await panel(page).getByRole('button', { name: '+ Add Member' }).click();
	await panel(page).getByPlaceholder('Step name').fill('Price the cart');
	await panel(page).getByLabel('Member logic type').selectOption('formula');
	const link = panel(page).getByLabel('Member link');
	await expect(link.locator('option')).toHaveText(['unlinked', 'New formula']);
	await link.selectOption({ label: 'New formula' });
	await page.screenshot({ path: `${shots}editor-properties-workflow.png` });
	await panel(page).getByRole('button', { name: 'Save Changes' }).click();

	// Formula: the logic text.
	await select(page, 'New formula');
	await panel(page)
		.getByPlaceholder('e.g., price * quantity, IF condition THEN...')
		.fill('price * 2');
	await panel(page).getByPlaceholder('Enter label...').press('Enter');

	// Actor and component.
	await select(page, 'New User');
	await panel(page).getByRole('button', { name: 'AI Agent' }).click();
	await panel(page).getByPlaceholder("Describe this actor's role...").fill('Prices orders');
	await panel(page).getByRole('button', { name: 'Save Changes' }).click();
	await select(page, 'New Component');
	await panel(page).getByPlaceholder('e.g., header-section, login-form...').fill('cart-summary');
	await panel(page).getByRole('button', { name: 'Save Changes' }).click();
	await expect(panel(page).getByTitle('Ask AI about this element')).toBeVisible();

	// The collapse tab slides the panel away and remembers it.
	await panel(page).getByRole('button', { name: 'Collapse panel' }).click();
	await expect(panel(page)).toHaveClass(/panel-collapsed/);
	expect(await page.evaluate(() => localStorage.getItem('pelorant-right-panel-collapsed'))).toBe(
		'true'
	);
	await panel(page).getByRole('button', { name: 'Expand panel' }).click();
	await expect(panel(page)).not.toHaveClass(/panel-collapsed/);
	await page.screenshot({ path: `${shots}editor-properties.png` });

	// Delete: the captured string goes.
	await select(page, 'New string');
	await panel(page).getByRole('button', { name: 'Delete Node' }).click();
	await expect(panel(page)).toHaveCount(0);
	await expect(canvasNode(page, 'New string')).toHaveCount(0);

	await sidebar(page).getByRole('button', { name: 'Save Project' }).click();
	await expect(sidebar(page).getByRole('button', { name: 'Sync status: synced' })).toBeEnabled();

	const [project] = (await (await server.request('/api/projects')).json()) as ProjectRecord[];
	await page.goto(`/editor?project=${project!.id}`);
	await expect(canvasNode(page, 'Products')).toBeVisible();
	const stored = (await (await server.request(`/api/projects/${project!.id}`)).json()) as {
		canvas_state: { nodes: StoredNode[] };
	};
	const nodes = stored.canvas_state.nodes;
	const data = (label: string) => nodes.find((n) => n.data.label === label)?.data;
	expect(nodes.map((n) => n.data.label).sort()).toEqual(
		['New Component', 'New User', 'New formula', 'New workflow', 'Products', 'Unit price'].sort()
	);
	expect(data('Unit price')).toMatchObject({
		type: 'number',
		source: 'retrieved',
		sourceDefinition: 'Price list',
		constraints: ['required', 'min:0']
	});
	expect(data('Products')).toMatchObject({
		sourceType: 'api',
		endpoint: '/api/products',
		columns: [
			{ name: 'sku', type: 'string' },
			{ name: 'price', type: 'number' }
		]
	});
	const formula = nodes.find((n) => n.data.label === 'New formula')!;
	expect(formula.data.logic).toEqual({ type: 'formula', content: 'price * 2' });
	expect(data('New workflow')).toMatchObject({
		type: 'workflow',
		description: 'Checkout steps',
		members: [{ name: 'Price the cart', logicType: 'formula', transformId: formula.id }]
	});
	expect(data('New User')).toMatchObject({ actorType: 'ai', description: 'Prices orders' });
	expect(data('New Component')).toMatchObject({ wireframeRef: 'cart-summary' });
	expect(problems).toEqual([]);
});
