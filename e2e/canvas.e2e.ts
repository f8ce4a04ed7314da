import type { Page } from '@playwright/test';
import { flowEdge, showcase } from '../bench/canvas/showcase';
import { drawConnection, node } from './support/canvas';
import { expect, shots, test, watchProblems } from './support/fixtures';
import { writeSnapshot } from './support/snapshot';

const edges = (page: Page) => page.locator('.svelte-flow__edge');
const round = (value: number) => Math.round(value * 1000) / 1000;

const points = {
	nodes: [
		{
			id: 'name',
			type: 'datapoint',
			position: { x: 0, y: 0 },
			data: { label: 'Name', type: 'string', source: 'captured' }
		},
		{
			id: 'greeting',
			type: 'datapoint',
			position: { x: 350, y: 0 },
			data: { label: 'Greeting', type: 'string', source: 'inferred' }
		},
		{
			id: 'opted',
			type: 'datapoint',
			position: { x: 0, y: 200 },
			data: { label: 'Opted in', type: 'boolean', source: 'captured' }
		},
		{
			id: 'count',
			type: 'datapoint',
			position: { x: 350, y: 200 },
			data: { label: 'Count', type: 'number', source: 'inferred' }
		}
	],
	edges: []
};

test.describe('the canvas', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test('draws every kind of node and every style of edge', async ({ page, server }) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Showcase', showcase());
		await page.goto(`/editor?project=${project.id}`);
		for (const kind of ['datapoint', 'component', 'transform', 'table', 'screen', 'image', 'actor'])
			await expect(page.locator(`.svelte-flow__node-${kind}`).first()).toBeVisible();
		await expect(edges(page)).toHaveCount(6);
		await expect(node(page, 'form')).toContainText('1 displays');
		await expect(node(page, 'screen')).toContainText('1 region');
		await expect(node(page, 'onboarding')).toContainText('+2 more');
		await expect(node(page, 'users')).toContainText('+2 more');
		await expect(node(page, 'score')).toContainText('member of Onboarding');
		await expect(node(page, 'wire').locator('.image-node')).toHaveCSS('width', '400px');
		await expect(node(page, 'wire').locator('.image-node')).toHaveCSS('height', '225px');
		await expect(node(page, 'name').locator('.pelorant-handle')).toHaveCount(8);
		await expect(node(page, 'wire').locator('.pelorant-handle')).toHaveCount(0);
		await page.waitForTimeout(800);
		await page.screenshot({ path: `${shots}canvas-showcase.png` });
		// Connection points are half visible, fully while the pointer is over their node.
		const point = node(page, 'name').locator('.pelorant-handle').first();
		await expect(point).toHaveCSS('background-color', 'rgba(26, 25, 43, 0.5)');
		await expect(point).toHaveCSS('border-top-color', 'rgba(255, 255, 255, 0.5)');
		await node(page, 'name').hover();
		await expect(point).toHaveCSS('background-color', 'rgb(26, 25, 43)');
		await expect(point).toHaveCSS('border-top-color', 'rgb(255, 255, 255)');
		expect(problems).toEqual([]);
	});

	test('connects compatible data points and refuses incompatible ones in strict mode', async ({
		page
	}) => {
		await page.goto('/editor');
		await writeSnapshot(page, {
			...points,
			screens: [],
			subviews: [],
			hiddenNodeTypes: [],
			projectName: 'Strict points',
			editorMode: 'strict'
		});
		await page.reload();
		await expect(node(page, 'count')).toBeVisible();
		await expect(edges(page)).toHaveCount(0);

		await drawConnection(page, 'opted', 'count');
		await page.waitForTimeout(300);
		await expect(edges(page)).toHaveCount(0);

		await drawConnection(page, 'name', 'greeting');
		await expect(edges(page)).toHaveCount(1);
		await expect(page.locator('.svelte-flow__edge[data-id]')).toHaveCount(1);
		await expect(page.getByTestId('edge-count')).toHaveText('1');
	});

	test('a dragged node is saved on the server and comes back from the snapshot', async ({
		page,
		server
	}) => {
		const project = await server.createProject('Drag me', points);
		await page.goto(`/editor?project=${project.id}`);
		const card = node(page, 'name');
		await expect(card).toBeVisible();
		const zoom = await page.evaluate(() => {
			const t =
				document.querySelector<HTMLElement>('.svelte-flow__viewport')?.style.transform ?? '';
			return Number(/scale\(([\d.]+)\)/.exec(t)?.[1] ?? 1);
		});
		const box = await card.boundingBox();
		if (!box) throw new Error('no node');
		await page.mouse.move(box.x + 20, box.y + 20);
		await page.mouse.down();
		await page.mouse.move(box.x + 80, box.y + 120, { steps: 10 });
		await page.mouse.up();
		// Where the canvas shows it now, in diagram coordinates.
		const moved = await card.evaluate((element) => {
			const match = /translate\(([-\d.]+)px, ?([-\d.]+)px\)/.exec(element.style.transform);
			return { x: Number(match?.[1]), y: Number(match?.[2]) };
		});
		expect(moved.x).toBeGreaterThan(20 / zoom);
		expect(moved.y).toBeGreaterThan(60 / zoom);

		await expect
			.poll(
				async () => {
					const stored = (await (await server.request(`/api/projects/${project.id}`)).json()) as {
						canvas_state: unknown;
					};
					const state =
						typeof stored.canvas_state === 'string'
							? JSON.parse(stored.canvas_state)
							: (stored.canvas_state as { nodes: unknown[] });
					const position = (
						state.nodes as { id: string; position: { x: number; y: number } }[]
					).find((n) => n.id === 'name')?.position;
					// The drawn transform is written with fewer digits than the stored number.
					return position && { x: round(position.x), y: round(position.y) };
				},
				{ timeout: 10_000 }
			)
			.toEqual({ x: round(moved.x), y: round(moved.y) });

		await page.goto('/editor');
		await expect(node(page, 'name')).toBeVisible();
		await expect(page.getByPlaceholder('Project name...')).toHaveValue('Drag me');
		const before = await node(page, 'greeting').boundingBox();
		const after = await node(page, 'name').boundingBox();
		// The dragged node now lies lower than its neighbour, as it was left.
		expect(after && before && after.y > before.y).toBe(true);
	});

	test('a large diagram: the canvas holds what is near the view, the minimap shows it all', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		// 30 × 20 data points, 300 apart across and 200 down, each row a chain.
		const grid = Array.from({ length: 600 }, (_, i) => ({
			id: `p${i}`,
			type: 'datapoint',
			position: { x: (i % 30) * 300, y: Math.floor(i / 30) * 200 },
			data: { label: `Point ${i}`, type: 'string', source: 'captured' }
		}));
		const chain = grid
			.filter((_, i) => i % 30 !== 29)
			.map((n, i) => flowEdge(`e${i}`, n.id, `p${Number(n.id.slice(1)) + 1}`));
		const project = await server.createProject('Large', { nodes: grid, edges: chain });
		await page.goto(`/editor?project=${project.id}`);
		const drawn = page.locator('.svelte-flow__node');
		// Opened, the view shows every node: they fill in over a few frames.
		await expect(drawn).toHaveCount(600, { timeout: 15_000 });
		await expect(node(page, 'p0')).toBeInViewport();
		await expect(node(page, 'p599')).toBeInViewport();

		// Zoomed in on the middle, only the nodes near the view are in the page.
		const pane = await page.locator('.svelte-flow__pane').boundingBox();
		if (!pane) throw new Error('no pane');
		await page.mouse.move(pane.x + pane.width / 2, pane.y + pane.height / 2);
		for (let i = 0; i < 12; i++) await page.mouse.wheel(0, -200);
		await expect.poll(() => drawn.count()).toBeLessThan(120);
		await expect(node(page, 'p0')).toHaveCount(0);

		// The minimap draws every node, not only those in the page.
		const minimap = page.getByTestId('svelte-flow__minimap');
		await expect(minimap).toBeVisible();
		const inked = await minimap.locator('canvas').evaluate((canvas: HTMLCanvasElement) => {
			const context = canvas.getContext('2d');
			if (!context) return null;
			const { data, width, height } = context.getImageData(0, 0, canvas.width, canvas.height);
			let left = width;
			let right = -1;
			let top = height;
			let bottom = -1;
			for (let y = 0; y < height; y++)
				for (let x = 0; x < width; x++)
					if ((data[(y * width + x) * 4 + 3] ?? 0) > 0) {
						left = Math.min(left, x);
						right = Math.max(right, x);
						top = Math.min(top, y);
						bottom = Math.max(bottom, y);
					}
			const ratio = width / 200;
			return { width: (right - left + 1) / ratio, height: (bottom - top + 1) / ratio };
		});
		// The grid (9,000 × 4,000 wide) spans the minimap's width, less its margins, and keeps
		// its proportions: the corner nodes far outside the view are drawn too.
		expect(inked?.width).toBeGreaterThan(180);
		expect(inked?.height).toBeGreaterThan(70);
		await minimap.screenshot({ path: `${shots}canvas-minimap.png` });

		// Two nodes picked with the multi-selection key make a subview of their own.
		const middle = await drawn.evaluateAll((elements) => {
			// Two nodes wholly on screen (the page also holds some just outside the view).
			const pane = document.querySelector('.svelte-flow__pane')?.getBoundingClientRect();
			const shown = elements.filter((element) => {
				const r = element.getBoundingClientRect();
				return (
					pane !== undefined &&
					r.left >= pane.left &&
					r.right <= pane.right - 220 &&
					r.top >= pane.top &&
					r.bottom <= pane.bottom - 170
				);
			});
			return shown.slice(0, 2).map((element) => element.getAttribute('data-id') ?? '');
		});
		expect(middle).toHaveLength(2);
		await node(page, middle[0] ?? '').click();
		await node(page, middle[1] ?? '').click({ modifiers: ['ControlOrMeta'] });
		await page
			.getByRole('navigation', { name: 'Editor sidebar' })
			.getByRole('button', { name: 'From Selection' })
			.click();
		// The new subview opens in place of the canvas; back on the canvas it is listed.
		const subview = page.getByRole('region', { name: 'Subview', exact: true });
		await expect(subview.getByTestId('subview-node-count')).toHaveText('2 nodes');
		await subview.getByRole('button', { name: 'Back to Canvas' }).click();
		await expect(
			page
				.getByRole('navigation', { name: 'Editor sidebar' })
				.getByRole('region', { name: 'Subviews' })
				.getByRole('listitem')
		).toHaveCount(1);

		// The controls' fit view shows every node again, the far corners included.
		await page.locator('.svelte-flow__controls-fitview').click();
		await expect(drawn).toHaveCount(600, { timeout: 15_000 });
		await expect(node(page, 'p0')).toBeInViewport();
		await expect(node(page, 'p599')).toBeInViewport();
		await page.screenshot({ path: `${shots}canvas-large.png` });

		// Zoomed in again: nodes held only for an edge that crosses the view are out of sight,
		// laid out (their sizes stay measured) but not drawn. Every node on screen is drawn.
		await page.mouse.move(pane.x + pane.width / 2, pane.y + pane.height / 2);
		for (let i = 0; i < 12; i++) await page.mouse.wheel(0, -200);
		await expect.poll(() => drawn.count()).toBeLessThan(120);
		const sight = () =>
			drawn.evaluateAll((elements) => {
				const pane = document.querySelector('.svelte-flow__pane')?.getBoundingClientRect();
				if (!pane) throw new Error('no pane');
				return elements.map((element) => {
					const r = element.getBoundingClientRect();
					return {
						id: element.getAttribute('data-id') ?? '',
						onScreen:
							r.right > pane.left &&
							r.left < pane.right &&
							r.bottom > pane.top &&
							r.top < pane.bottom,
						drawn: getComputedStyle(element).visibility === 'visible',
						measured: r.width > 0 && r.height > 0
					};
				});
			});
		await expect
			.poll(async () => (await sight()).filter((n) => !n.drawn).length)
			.toBeGreaterThan(0);
		const placed = await sight();
		expect(placed.filter((n) => n.onScreen && !n.drawn)).toEqual([]);
		expect(placed.every((n) => n.measured)).toBe(true);
		// Moving the view brings one of them on screen: it is drawn.
		const away = placed.find((n) => !n.drawn);
		const awayBox = await node(page, away?.id ?? '').boundingBox();
		const empty = await page.evaluate(() => {
			const pane = document.querySelector('.svelte-flow__pane')?.getBoundingClientRect();
			if (!pane) return null;
			for (let y = pane.top + 20; y < pane.bottom - 20; y += 10)
				for (let x = pane.left + 20; x < pane.right - 240; x += 10)
					if (document.elementFromPoint(x, y)?.classList.contains('svelte-flow__pane'))
						return { x, y };
			return null;
		});
		if (!awayBox || !empty) throw new Error('nothing to move the view by');
		const by = {
			x: pane.x + pane.width / 2 - (awayBox.x + awayBox.width / 2),
			y: pane.y + pane.height / 2 - (awayBox.y + awayBox.height / 2)
		};
		await page.mouse.move(empty.x, empty.y);
		await page.mouse.down();
		await page.mouse.move(empty.x + by.x / 2, empty.y + by.y / 2, { steps: 5 });
		await page.mouse.move(empty.x + by.x, empty.y + by.y, { steps: 5 });
		await page.mouse.up();
		await expect(node(page, away?.id ?? '')).toBeInViewport();
		await expect(node(page, away?.id ?? '')).toBeVisible();
		expect((await sight()).filter((n) => n.onScreen && !n.drawn)).toEqual([]);
		expect(problems).toEqual([]);
	});

	test('a column dragged out of a table becomes a retrieved data point fed by it', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Columns', {
			nodes: [
				{
					id: 'users',
					type: 'table',
					position: { x: 0, y: 0 },
					data: {
						label: 'users',
						sourceType: 'database',
						columns: [
							{ name: '  email ', type: 'string' },
							{ name: 'age', type: 'number' }
						]
					}
				}
			],
			edges: []
		});
		await page.goto(`/editor?project=${project.id}`);
		const row = node(page, 'users').getByRole('button', { name: /email/ });
		await expect(row).toBeVisible();
		const pane = await page.locator('.svelte-flow__pane').boundingBox();
		if (!pane) throw new Error('no pane');
		await row.dragTo(page.locator('.svelte-flow__pane'), {
			targetPosition: { x: pane.width - 300, y: pane.height / 2 }
		});
		await expect(page.getByText('Created string DataPoint from column')).toBeVisible();
		const point = page.locator('.svelte-flow__node-datapoint');
		await expect(point).toHaveCount(1);
		await expect(point).toContainText('email');
		await expect(point).toContainText('retrieved');
		await expect(edges(page)).toHaveCount(1);
		// The row is used now: ticked, and no longer offered for dragging.
		const used = node(page, 'users').locator('.column.used');
		await expect(used).toHaveCount(1);
		await expect(used).toContainText('✓');
		await expect(node(page, 'users').getByRole('button', { name: /email/ })).toHaveCount(0);
		await page.screenshot({ path: `${shots}canvas-column-drop.png` });
		expect(problems).toEqual([]);
	});
});
