import { readFileSync } from 'node:fs';
import type { Page } from '@playwright/test';
import { flowEdge } from '../bench/canvas/showcase';
import { node } from './support/canvas';
import { formula, point } from './support/diagrams';
import { expect, shots, test, watchProblems } from './support/fixtures';

const sidebar = (page: Page) => page.getByRole('navigation', { name: 'Editor sidebar' });
const analysisPanel = (page: Page) => page.getByRole('complementary', { name: 'Analysis' });

/** Where the canvas draws a node, in diagram coordinates. */
async function drawnAt(page: Page, id: string) {
	return node(page, id).evaluate((element) => {
		const match = /translate\(([-\d.]+)px, ?([-\d.]+)px\)/.exec(element.style.transform);
		return { x: Math.round(Number(match?.[1])), y: Math.round(Number(match?.[2])) };
	});
}

/** Where an edge's drawn curve starts and ends, in diagram coordinates. */
async function edgeEnds(page: Page, id: string) {
	const d = await page
		.locator(`.svelte-flow__edge[data-id="${id}"] path.svelte-flow__edge-path`)
		.getAttribute('d');
	const numbers = (d ?? '').match(/-?[\d.]+/g)?.map(Number) ?? [];
	return {
		start: { x: numbers[0] ?? NaN, y: numbers[1] ?? NaN },
		end: { x: numbers.at(-2) ?? NaN, y: numbers.at(-1) ?? NaN }
	};
}

/** The middle of one side of a node as the canvas draws it, in diagram coordinates. */
async function sideOf(page: Page, id: string, side: 'top' | 'bottom' | 'left' | 'right') {
	const at = await drawnAt(page, id);
	const { width, height } = await node(page, id).evaluate((element) => ({
		width: (element as HTMLElement).offsetWidth,
		height: (element as HTMLElement).offsetHeight
	}));
	const x = side === 'left' ? at.x : side === 'right' ? at.x + width : at.x + width / 2;
	const y = side === 'top' ? at.y : side === 'bottom' ? at.y + height : at.y + height / 2;
	return { x, y };
}

/** Within a handle's reach of a point (handles sit on the border, a few pixels across). */
function near(point: { x: number; y: number }, to: { x: number; y: number }): boolean {
	return Math.abs(point.x - to.x) <= 8 && Math.abs(point.y - to.y) <= 8;
}

test.describe('analysis, layout and diagram files in the editor', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test('strict mode rings the nodes, lists the findings and copies the fix prompt', async ({
		page,
		context,
		server,
		cloud
	}) => {
		void cloud;
		const problems = watchProblems(page);
		await context.grantPermissions(['clipboard-read', 'clipboard-write']);
		const project = await server.createProject('Checkout', {
			nodes: [point('email', 'Email', 0, 0), formula('total', 'Total', 400, 0)],
			edges: []
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'email')).toBeVisible();
		// The first view shows every node.
		await expect(node(page, 'email')).toBeInViewport();
		await expect(node(page, 'total')).toBeInViewport();
		// The open project is followed live: the bar above the canvas says so.
		await expect(page.getByRole('status').getByText('Live')).toBeVisible();
		// The kind filter bar stands above the canvas too.
		await expect(page.getByRole('toolbar', { name: 'Node kinds' })).toBeVisible();
		// Design mode: no rings.
		await expect(page.locator('.validation-error')).toHaveCount(0);

		await sidebar(page).getByTitle('Switch to Strict Mode (M)').click();
		await expect(node(page, 'email').locator('.validation-error')).toHaveCount(1);
		await expect(analysisPanel(page)).toBeVisible();
		await expect(page.getByTestId('analysis-summary')).toHaveText('2 orphans, 0 duplicate groups');

		await analysisPanel(page)
			.getByRole('tab', { name: /Data Flow/ })
			.click();
		await expect(page.getByTestId('analysis-summary')).toContainText('must be fixed');
		await expect(analysisPanel(page)).toContainText('DataPoint Source Issues');
		await expect(analysisPanel(page)).toContainText('Transform Issues');
		const prompt = [
			'Analyse my Pelorant project and fix the following issues:',
			'- 1 DataPoint has no source connection: Email',
			'- 1 Transform has no input: Total',
			'- 1 Transform has no output: Total',
			'- 2 orphan nodes: Email, Total',
			'',
			'Make all connections logically sound and assign appropriate source types.'
		].join('\n');
		await expect(page.getByTestId('fix-prompt')).toHaveText(prompt);
		await page.screenshot({ path: `${shots}editor-analysis.png` });

		await analysisPanel(page).getByRole('button', { name: 'Copy' }).click();
		await expect(analysisPanel(page).getByRole('button', { name: 'Copied!' })).toBeVisible();
		expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(prompt);

		// A listed node selects it; the analysis panel stays above the properties panel that
		// opens in the same place. Escape closes it.
		await analysisPanel(page).getByRole('button', { name: /Total/ }).first().click();
		await expect(page.getByRole('complementary', { name: 'Node properties' })).toBeVisible();
		const box = await analysisPanel(page).boundingBox();
		if (!box) throw new Error('no analysis panel');
		const topmost = await page.evaluate(
			({ x, y }) => document.elementFromPoint(x, y)?.closest('aside')?.getAttribute('aria-label'),
			{ x: box.x + box.width / 2, y: box.y + box.height / 2 }
		);
		expect(topmost).toBe('Analysis');
		await page.screenshot({ path: `${shots}editor-analysis-over-properties.png` });
		await page.keyboard.press('Escape');
		await expect(analysisPanel(page)).toHaveCount(0);
		expect(problems).toEqual([]);
	});

	test('two errors and a warning: red and amber rings, the Data Flow summary and sections', async ({
		page,
		server,
		cloud
	}) => {
		void cloud;
		const problems = watchProblems(page);
		const project = await server.createProject('Sign-up', {
			nodes: [
				{
					id: 'form',
					type: 'component',
					position: { x: 0, y: 100 },
					data: { label: 'Sign-up form', componentType: 'form' }
				},
				point('email', 'Email', 300, 0),
				point('age', 'Age', 300, 200, 'tbd'),
				formula('tax', 'Tax', 300, 400),
				formula('total', 'Total', 650, 150)
			],
			edges: [
				flowEdge('e1', 'form', 'email'),
				flowEdge('e2', 'form', 'age'),
				flowEdge('e3', 'email', 'total'),
				flowEdge('e4', 'age', 'total'),
				flowEdge('e5', 'tax', 'total')
			]
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'total')).toBeVisible();
		await sidebar(page).getByTitle('Switch to Strict Mode (M)').click();

		// Transforms without input or output are errors, a TBD type a warning; the rest is sound.
		const ring = (id: string) =>
			node(page, id)
				.locator('.validation-error, .validation-warning')
				.evaluate((element) => [
					element.classList.contains('validation-error') ? 'error' : 'warning',
					getComputedStyle(element).boxShadow
				]);
		expect(await ring('tax')).toEqual(['error', 'rgb(239, 68, 68) 0px 0px 0px 2px']);
		expect(await ring('total')).toEqual(['error', 'rgb(239, 68, 68) 0px 0px 0px 2px']);
		expect(await ring('age')).toEqual(['warning', 'rgb(245, 158, 11) 0px 0px 0px 2px']);
		for (const id of ['form', 'email'])
			await expect(node(page, id).locator('.validation-error, .validation-warning')).toHaveCount(0);

		await analysisPanel(page)
			.getByRole('tab', { name: /Data Flow/ })
			.click();
		const summary = page.getByTestId('analysis-summary');
		await expect(summary).toHaveText('2 errors must be fixed · 1 warning');
		await expect(summary).toHaveCSS('background-color', 'rgb(254, 242, 242)');
		await expect(summary).toHaveCSS('color', 'rgb(153, 27, 27)');
		await expect(analysisPanel(page)).toContainText('Transform Issues');
		await expect(page.getByTestId('fix-prompt')).toHaveText(
			[
				'Analyse my Pelorant project and fix the following issues:',
				'- 1 Transform has no input: Tax',
				'- 1 Transform has no output: Total',
				'- 1 DataPoint with TBD type: Age',
				'',
				'Make all connections logically sound and assign appropriate source types.'
			].join('\n')
		);
		await page.screenshot({ path: `${shots}editor-analysis-rings.png` });
		expect(problems).toEqual([]);
	});

	test('layout mode pins a node, lays out around it, and undoes every move', async ({
		page,
		server,
		cloud
	}) => {
		void cloud;
		const project = await server.createProject('Layout', {
			nodes: [
				point('a', 'A', 600, 600),
				point('b', 'B', 900, 20),
				point('c', 'C', 5, 400),
				point('pin', 'Pinned', 333, 222)
			],
			edges: [{ id: 'ab', source: 'a', target: 'b', type: 'typed', data: { edgeType: 'flows-to' } }]
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'pin')).toBeVisible();
		const before = {
			a: await drawnAt(page, 'a'),
			b: await drawnAt(page, 'b'),
			c: await drawnAt(page, 'c'),
			pin: await drawnAt(page, 'pin')
		};

		await sidebar(page).getByTitle('Toggle layout mode (L)').click();
		await node(page, 'pin').click();
		await expect(node(page, 'pin')).toHaveClass(/pinned/);
		await expect(sidebar(page)).toContainText('1 node pinned');

		await sidebar(page).getByRole('button', { name: 'Auto Layout' }).click();
		await expect.poll(() => drawnAt(page, 'a')).not.toEqual(before.a);
		expect(await drawnAt(page, 'pin')).toEqual(before.pin);
		const a = await drawnAt(page, 'a');
		const b = await drawnAt(page, 'b');
		expect(a.y).toBeLessThan(b.y);

		await sidebar(page).getByRole('button', { name: 'Undo Layout' }).click();
		await expect.poll(() => drawnAt(page, 'a')).toEqual(before.a);
		expect(await drawnAt(page, 'b')).toEqual(before.b);
		expect(await drawnAt(page, 'c')).toEqual(before.c);
		await expect(sidebar(page).getByRole('button', { name: 'Undo Layout' })).toHaveCount(0);

		// Leaving layout mode clears the pins.
		await sidebar(page).getByTitle('Toggle layout mode (L)').click();
		await expect(node(page, 'pin')).not.toHaveClass(/pinned/);
	});

	test('exports the diagram, imports it as a new project, refuses broken YAML, exports a PNG', async ({
		page,
		server,
		cloud
	}, testInfo) => {
		void cloud;
		const project = await server.createProject('Round trip', {
			nodes: [point('p1', 'Price', 0, 0, 'number'), point('p2', 'Total', 300, 0, 'number')],
			edges: [
				{ id: 'e', source: 'p1', target: 'p2', type: 'typed', data: { edgeType: 'flows-to' } }
			]
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'p2')).toBeVisible();

		const jsonDownload = page.waitForEvent('download');
		await sidebar(page).getByRole('button', { name: 'Export JSON' }).click();
		const json = await jsonDownload;
		expect(json.suggestedFilename()).toMatch(/^pelorant-\d{4}-\d{2}-\d{2}\.json$/);
		const file = testInfo.outputPath('diagram.json');
		await json.saveAs(file);
		const spec = JSON.parse(readFileSync(file, 'utf8')) as { dataPoints: { id: string }[] };
		expect(spec.dataPoints.map((p) => p.id)).toEqual(['p1', 'p2']);

		// Panned so that one node is off screen: it still belongs in the picture.
		const pane = await page.locator('.svelte-flow__pane').boundingBox();
		if (!pane) throw new Error('no canvas pane');
		await page.mouse.move(pane.x + pane.width - 20, pane.y + pane.height - 20);
		await page.mouse.down();
		await page.mouse.move(pane.x + 20, pane.y + pane.height - 20, { steps: 10 });
		await page.mouse.up();
		await expect(node(page, 'p2')).not.toBeInViewport();
		const pngDownload = page.waitForEvent('download');
		await sidebar(page).getByRole('button', { name: 'Export PNG' }).click();
		const png = await pngDownload;
		expect(png.suggestedFilename()).toMatch(/^pelorant-Round trip-\d{4}-\d{2}-\d{2}\.png$/);
		await png.saveAs(`${shots}editor-export.png`);
		const bytes = readFileSync(`${shots}editor-export.png`);
		expect(bytes.subarray(1, 4).toString()).toBe('PNG');

		await sidebar(page).getByRole('button', { name: 'New Project' }).click();
		await expect(node(page, 'p1')).toHaveCount(0);
		const chooser = sidebar(page).locator('input[type="file"][accept=".json,.yaml,.yml"]').last();
		await chooser.setInputFiles(file);
		await expect(page.getByText('Imported from JSON: 2 data points')).toBeVisible();
		await expect(node(page, 'p1')).toBeVisible();
		await expect(node(page, 'p2')).toBeVisible();
		await expect(sidebar(page).getByPlaceholder('Project name...')).toHaveValue('Round trip');
		const p1 = await drawnAt(page, 'p1');
		const p2 = await drawnAt(page, 'p2');
		expect(p1.y).toBeLessThan(p2.y); // laid out top-down

		await chooser.setInputFiles({
			name: 'broken.yaml',
			mimeType: 'application/yaml',
			buffer: Buffer.from('version: [unclosed')
		});
		await expect(page.getByText(/^Invalid YAML: /)).toBeVisible();
		await expect(node(page, 'p1')).toBeVisible();
	});

	test('after a layout each edge leaves and enters its nodes on the sides that face each other', async ({
		page,
		server,
		cloud
	}) => {
		void cloud;
		// Drawn side by side, from the right of one to the left of the other.
		const project = await server.createProject('Sides', {
			nodes: [point('a', 'A', 0, 0), point('b', 'B', 400, 0)],
			edges: [
				{
					id: 'ab',
					source: 'a',
					target: 'b',
					sourceHandle: 'source-right',
					targetHandle: 'target-left',
					type: 'typed',
					data: { edgeType: 'flows-to' }
				}
			]
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'b')).toBeVisible();
		const drawnFrom = async (
			source: 'top' | 'bottom' | 'left' | 'right',
			target: typeof source
		) => {
			const ends = await edgeEnds(page, 'ab');
			return (
				near(ends.start, await sideOf(page, 'a', source)) &&
				near(ends.end, await sideOf(page, 'b', target))
			);
		};
		expect(await drawnFrom('right', 'left')).toBe(true);

		// Top to bottom (the default direction): b goes below a, and the edge follows.
		await sidebar(page).getByTitle('Toggle layout mode (L)').click();
		await sidebar(page).getByRole('button', { name: 'Auto Layout' }).click();
		await expect.poll(() => drawnFrom('bottom', 'top')).toBe(true);
		await page.screenshot({ path: `${shots}editor-layout-edge-sides.png` });

		await sidebar(page).getByRole('button', { name: 'Undo Layout' }).click();
		await expect.poll(() => drawnFrom('right', 'left')).toBe(true);
	});

	test("a JSON round trip keeps the actors, the edges to them and the transforms' labels", async ({
		page,
		server,
		cloud
	}, testInfo) => {
		void cloud;
		const project = await server.createProject('Crew', {
			nodes: [
				{
					id: 'shopper',
					type: 'actor',
					position: { x: 0, y: 0 },
					data: { label: 'Shopper', actorType: 'user' }
				},
				point('email', 'Email', 300, 0),
				{
					id: 'tf',
					type: 'transform',
					position: { x: 600, y: 0 },
					data: {
						label: 'Pricing',
						type: 'formula',
						description: 'Computes the price',
						inputs: [],
						outputs: [],
						logic: { type: 'formula', content: '' }
					}
				}
			],
			edges: [
				{
					id: 'e1',
					source: 'shopper',
					target: 'email',
					type: 'typed',
					data: { edgeType: 'flows-to' }
				},
				{ id: 'e2', source: 'email', target: 'tf', type: 'typed', data: { edgeType: 'flows-to' } }
			]
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'tf')).toBeVisible();

		const exportFile = async (name: string) => {
			const download = page.waitForEvent('download');
			await sidebar(page).getByRole('button', { name: 'Export JSON' }).click();
			const path = testInfo.outputPath(name);
			await (await download).saveAs(path);
			return { path, spec: JSON.parse(readFileSync(path, 'utf8')) as Record<string, unknown> };
		};
		const first = await exportFile('crew.json');
		expect(first.spec.actors).toEqual([{ id: 'shopper', label: 'Shopper', actorType: 'user' }]);
		expect(first.spec.transforms).toMatchObject([
			{ id: 'tf', label: 'Pricing', description: 'Computes the price' }
		]);

		await sidebar(page).getByRole('button', { name: 'New Project' }).click();
		await expect(node(page, 'shopper')).toHaveCount(0);
		const chooser = sidebar(page).locator('input[type="file"][accept=".json,.yaml,.yml"]').last();
		await chooser.setInputFiles(first.path);
		await expect(
			page.getByText(
				'Imported from JSON: 1 data points, 0 components, 1 transforms, 0 tables, 1 actors, 2 edges.'
			)
		).toBeVisible();
		await expect(node(page, 'shopper')).toContainText('Shopper');
		await expect(node(page, 'tf')).toContainText('Pricing');
		await expect(page.locator('.svelte-flow__edge')).toHaveCount(2);

		// Written again, the file says the same.
		const second = await exportFile('crew-again.json');
		for (const key of ['dataPoints', 'transforms', 'actors', 'dataFlow']) {
			expect(second.spec[key], key).toEqual(first.spec[key]);
		}
	});
});
