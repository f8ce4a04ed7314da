// Screens: the screen view over the real local server, its regions, and what follows on the canvas.
import type { Locator, Page } from '@playwright/test';
import { node } from './support/canvas';
import { formula, point } from './support/diagrams';
import { expect, shots, test, watchProblems } from './support/fixtures';

/** A 1 × 1 PNG. */
const TINY_PNG =
	'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

const imageArea = (page: Page) => page.getByRole('img', { name: 'Screen with region annotations' });
const regions = (page: Page) => page.locator('.screen-view .region');
const summary = (page: Page) => page.getByTestId('screen-summary');

/** Drags from one point of the image area to another, both in percent of it. */
async function dragOnImage(page: Page, from: [number, number], to: [number, number]) {
	const box = (await imageArea(page).boundingBox())!;
	const at = ([x, y]: [number, number]) =>
		[box.x + (box.width * x) / 100, box.y + (box.height * y) / 100] as const;
	await page.mouse.move(...at(from));
	await page.mouse.down();
	await page.mouse.move(...at([(from[0] + to[0]) / 2, (from[1] + to[1]) / 2]), { steps: 3 });
	await page.mouse.move(...at(to), { steps: 3 });
	await page.mouse.up();
}

/** Drops a node id on the image area at a point in percent of it, as a dragged palette row does. */
async function dropNodeId(target: Locator, nodeId: string, x: number, y: number) {
	const box = (await target.boundingBox())!;
	const clientX = box.x + (box.width * x) / 100;
	const clientY = box.y + (box.height * y) / 100;
	await target.evaluate(
		(element, { nodeId, clientX, clientY }) => {
			const data = new DataTransfer();
			data.setData('text/plain', nodeId);
			const init = { bubbles: true, cancelable: true, dataTransfer: data, clientX, clientY };
			element.dispatchEvent(new DragEvent('dragover', init));
			element.dispatchEvent(new DragEvent('drop', init));
		},
		{ nodeId, clientX, clientY }
	);
}

/** Drops PNG files drawn in the page (or, when `broken`, a file that only claims to be one) (each `width` × `height`, named as given) on a target. */
async function dropPngs(
	target: Locator,
	files: { name: string; width: number; height: number; broken?: boolean }[]
) {
	await target.evaluate(async (element, files) => {
		const data = new DataTransfer();
		for (const { name, width, height, broken } of files) {
			if (broken) {
				data.items.add(new File(['not a picture'], name, { type: 'image/png' }));
				continue;
			}
			const canvas = document.createElement('canvas');
			canvas.width = width;
			canvas.height = height;
			const context = canvas.getContext('2d')!;
			context.fillStyle = '#3b82f6';
			context.fillRect(0, 0, width, height);
			const blob = await new Promise<Blob>((resolve) =>
				canvas.toBlob((b) => resolve(b!), 'image/png')
			);
			data.items.add(new File([blob], name, { type: 'image/png' }));
		}
		const init = { bubbles: true, cancelable: true, dataTransfer: data };
		element.dispatchEvent(new DragEvent('dragover', init));
		element.dispatchEvent(new DragEvent('drop', init));
	}, files);
}

/** Opens the project's editor, then the named screen from the sidebar. */
async function openScreen(page: Page, projectId: string, name: string) {
	await page.goto(`/editor?project=${projectId}`);
	await page
		.getByRole('navigation', { name: 'Editor sidebar' })
		.getByRole('button', { name })
		.click();
}

/** A diagram with data points and one screen (id "s1") whose node is "scr-node". */
function withScreen(nodes: unknown[], screen: { name: string; regions: unknown[] }) {
	return {
		nodes: [
			...nodes,
			{
				id: 'scr-node',
				type: 'screen',
				position: { x: 400, y: 0 },
				data: {
					label: screen.name,
					screenId: 's1',
					regionCount: screen.regions.length,
					elementCount: 0
				}
			}
		],
		edges: [],
		screens: [{ id: 's1', imageUrl: '', imageWidth: 1200, imageHeight: 800, ...screen }]
	};
}

async function storedState(server: { request(path: string): Promise<Response> }, id: string) {
	const project = (await (await server.request(`/api/projects/${id}`)).json()) as {
		canvas_state: string | Record<string, unknown>;
	};
	return (
		typeof project.canvas_state === 'string'
			? JSON.parse(project.canvas_state)
			: project.canvas_state
	) as {
		nodes: { id: string; type: string; data: Record<string, unknown> }[];
		edges: { source: string; target: string }[];
		screens: { id: string; regions: { elementIds: string[]; componentNodeId?: string }[] }[];
	};
}

test.describe('the screen view', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test('draws regions, takes a dropped data point, promotes a region and undoes it', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject(
			'Shop',
			withScreen(
				[point('email', 'Email', 0, 0), point('price', 'Price', 0, 150, 'number', 'retrieved')],
				{
					name: 'Checkout',
					regions: []
				}
			)
		);
		await openScreen(page, project.id, 'Checkout');
		await expect(page.locator('.screen-view')).toBeVisible();
		await expect(page.getByText('No image — draw regions or attach an image')).toBeVisible();

		// A rectangle too thin makes nothing; two proper ones make two regions.
		await page.getByRole('button', { name: 'Draw Region' }).click();
		await expect(page.getByRole('button', { name: 'Drawing...' })).toBeVisible();
		await dragOnImage(page, [50, 50], [50.5, 60]);
		await expect(regions(page)).toHaveCount(0);
		await dragOnImage(page, [10, 10], [40, 40]);
		await dragOnImage(page, [55, 10], [90, 40]);
		await expect(regions(page)).toHaveCount(2);
		await page.getByRole('button', { name: 'Drawing...' }).click();

		// Data points dropped into the first region; one dropped outside both makes a third.
		await dropNodeId(imageArea(page), 'email', 20, 20);
		await dropNodeId(imageArea(page), 'price', 25, 25);
		await expect(regions(page).nth(0).locator('.chip')).toHaveText(['●Email ×', '◌Price ×']);
		await expect(summary(page)).toHaveText('2 regions · 2 elements');

		// The selected first region is promoted: a component joined to both points.
		const first = regions(page).nth(0);
		await first.getByRole('button', { name: 'Promote' }).click();
		await expect(first.getByTitle('Promoted to component')).toBeVisible();
		await first.getByLabel('Region label').fill('Payment form');
		await page.screenshot({ path: `${shots}screen-view.png` });

		// Undo (outside the text field, whose own undo is the browser's) takes the label back,
		// then the promotion.
		await first.getByLabel('Region label').blur();
		await page.keyboard.press('ControlOrMeta+z');
		await expect(first.getByLabel('Region label')).toHaveValue('');
		await page.keyboard.press('ControlOrMeta+z');
		await expect(first.getByTitle('Promoted to component')).toHaveCount(0);
		await page.keyboard.press('ControlOrMeta+Shift+z');
		await expect(first.getByTitle('Promoted to component')).toBeVisible();

		await page.getByRole('button', { name: 'Back' }).click();
		await expect(node(page, 'scr-node')).toContainText('2 regions');
		await page.keyboard.press('ControlOrMeta+s');
		await expect
			.poll(async () => {
				const state = await storedState(server, project.id);
				const component = state.nodes.find((n) => n.type === 'component');
				if (!component) return null;
				const joined = (a: string, b: string) =>
					state.edges.some((e) => e.source === a && e.target === b);
				return {
					regions: state.screens[0]?.regions.map((r) => r.elementIds),
					promoted: state.screens[0]?.regions[0]?.componentNodeId === component.id,
					captures: component.data.captures,
					displays: component.data.displays,
					wired: joined(component.id, 'email') && joined('price', component.id),
					screenNode: joined('scr-node', 'email') && joined('price', 'scr-node')
				};
			})
			.toEqual({
				regions: [['email', 'price'], []],
				promoted: true,
				captures: ['email'],
				displays: ['price'],
				wired: true,
				screenNode: true
			});
		expect(problems).toEqual([]);
	});

	test('images dropped on the empty canvas become image nodes loaded from the local server', async ({
		page,
		server
	}) => {
		void server; // the local server the images are stored on
		const problems = watchProblems(page);
		await page.goto('/editor');
		const zone = page.locator('.empty-drop .dropzone');
		await expect(zone).toContainText('Drop images here');
		await dropPngs(zone, [
			{ name: 'plan.v2.png', width: 320, height: 200 },
			{ name: 'login.png', width: 100, height: 150 }
		]);
		const images = page.locator('.svelte-flow__node-image img');
		await expect(images).toHaveCount(2);
		for (const image of await images.all()) {
			await expect(image).toHaveAttribute('src', /^http:\/\/localhost:3456\/api\/images\//);
			await expect
				.poll(() => image.evaluate((img: HTMLImageElement) => img.naturalWidth))
				.toBeGreaterThan(0);
		}
		await expect(page.locator('.svelte-flow__node-image .caption')).toHaveText([
			'plan.v2',
			'login'
		]);

		// Three more through the sidebar, the second of which is no picture: two nodes, its
		// message under the zone, which stays open to show it.
		await page.getByRole('button', { name: '+ Add Images' }).click();
		const sidebarZone = page
			.getByRole('navigation', { name: 'Editor sidebar' })
			.locator('.dropzone');
		await dropPngs(sidebarZone, [
			{ name: 'a.png', width: 50, height: 50 },
			{ name: 'broken.png', width: 0, height: 0, broken: true },
			{ name: 'c.png', width: 60, height: 40 }
		]);
		await expect(images).toHaveCount(4);
		await expect(
			page.getByRole('navigation', { name: 'Editor sidebar' }).getByRole('alert')
		).not.toBeEmpty();
		await page.getByRole('button', { name: '- Cancel' }).click();

		// An image pasted on the canvas takes the same way in.
		await page.locator('.svelte-flow__pane').click({ position: { x: 600, y: 600 } });
		await page.evaluate(async () => {
			const canvas = document.createElement('canvas');
			canvas.width = 30;
			canvas.height = 20;
			const blob = await new Promise<Blob>((resolve) =>
				canvas.toBlob((b) => resolve(b!), 'image/png')
			);
			const data = new DataTransfer();
			data.items.add(new File([blob], 'pasted.png', { type: 'image/png' }));
			document.body.dispatchEvent(
				new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true })
			);
		});
		await expect(images).toHaveCount(5);
		await expect(page.locator('.svelte-flow__node-image .caption').last()).toHaveText('pasted');

		// "+ From Image" makes a screen of a single image and opens it, image shown.
		await page.getByRole('button', { name: '+ From Image' }).click();
		await dropPngs(page.getByRole('navigation', { name: 'Editor sidebar' }).locator('.dropzone'), [
			{ name: 'checkout.png', width: 400, height: 300 }
		]);
		await expect(page.locator('.screen-view')).toBeVisible();
		await expect(page.getByRole('textbox', { name: 'Screen name' })).toHaveValue('checkout');
		const shown = page.locator('.screen-view .image-area img');
		await expect.poll(() => shown.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(400);
		await expect(page.getByRole('button', { name: 'Replace Screen' })).toBeVisible();
		expect(problems).toEqual([]);
	});

	test('a screen exported from one project is imported into a new one and is there after a reload', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject(
			'Shop',
			withScreen([point('email', 'Email', 0, 0)], {
				name: 'Check out / Pay',
				regions: [
					{
						id: 'r1',
						label: 'Form',
						position: { x: 10, y: 10 },
						size: { width: 30, height: 20 },
						elementIds: ['email']
					}
				]
			})
		);
		await page.goto(`/editor?project=${project.id}`);
		const sidebar = page.getByRole('navigation', { name: 'Editor sidebar' });
		await sidebar.getByRole('button', { name: 'Check out / Pay' }).click();
		const download = page.waitForEvent('download');
		await page.getByRole('button', { name: 'Export screen JSON' }).click();
		const file = await download;
		expect(file.suggestedFilename()).toBe('screen-check-out---pay.json');
		const text = await (await import('node:fs/promises')).readFile((await file.path())!, 'utf8');
		expect(JSON.parse(text)).toMatchObject({
			kind: 'screen',
			metadata: { name: 'Check out / Pay', projectName: 'Shop', regionCount: 1 },
			regions: [
				{ id: 'r1', elements: [{ nodeId: 'email', nodeLabel: 'Email', nodeType: 'datapoint' }] }
			]
		});

		// Into a new project, where the data point is missing.
		await page.getByRole('button', { name: 'Back' }).click();
		await page.goto('/editor');
		await expect(page.getByTestId('node-count')).toHaveText('0');
		await sidebar
			.locator('label', { hasText: 'Import Screen' })
			.locator('input')
			.setInputFiles({
				name: file.suggestedFilename(),
				mimeType: 'application/json',
				buffer: Buffer.from(text)
			});
		await expect(
			page.getByText('Imported screen from JSON: "Check out / Pay" with 1 region(s).')
		).toBeVisible();
		await expect(page.locator('.screen-view')).toBeVisible();
		await expect(summary(page)).toHaveText('1 region · 1 element');
		await expect(regions(page).locator('.chip.missing')).toHaveText('!Missing ×');

		await page.getByRole('button', { name: 'Back' }).click();
		await page.keyboard.press('ControlOrMeta+s');
		let saved = '';
		await expect
			.poll(async () => {
				const list = (await (await server.request('/api/projects')).json()) as {
					id: string;
					name: string;
				}[];
				saved = list.find((p) => p.id !== project.id)?.id ?? '';
				return saved ? (await storedState(server, saved)).screens?.length : 0;
			})
			.toBe(1);
		await page.goto(`/editor?project=${saved}`);
		await sidebar.getByRole('button', { name: 'Check out / Pay' }).click();
		await expect(summary(page)).toHaveText('1 region · 1 element');
		await expect(regions(page).getByLabel('Region label')).toHaveValue('Form');
		await page.getByRole('button', { name: 'Back' }).click();
		// The screen's node came with the load.
		await expect(page.locator('.svelte-flow__node-screen')).toContainText('1 region');
		expect(problems).toEqual([]);
	});

	test('the element palette finds a misspelt element and places it, and warns of a near duplicate', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject(
			'Shop',
			withScreen(
				[
					point('email', 'user_email', 0, 0),
					point('price', 'Price', 0, 150, 'number', 'retrieved'),
					formula('total', 'Order total', 0, 300)
				],
				{
					name: 'Checkout',
					regions: [
						{
							id: 'r1',
							label: 'Form',
							position: { x: 10, y: 10 },
							size: { width: 50, height: 50 },
							elementIds: []
						}
					]
				}
			)
		);
		await openScreen(page, project.id, 'Checkout');
		const palette = page.getByRole('complementary', { name: 'Elements' });
		await expect(palette.getByText('Select a region to assign elements')).toBeVisible();
		await expect(
			palette.getByRole('region', { name: 'Data Points' }).getByRole('button')
		).toHaveText([/user_email\s*string · captured/, /Price\s*number · retrieved/]);
		// Nothing can be placed before a region is chosen.
		await expect(palette.getByRole('button', { name: /Price/ })).toBeDisabled();

		const region = regions(page).nth(0);
		await region.click({ position: { x: 40, y: 80 } });
		await expect(palette.getByText('Add elements to selected region')).toBeVisible();

		// A misspelt name still finds the element; a click places it in the region.
		await palette.getByRole('searchbox', { name: 'Search elements' }).fill('usr_emal');
		const results = palette.getByRole('region', { name: 'Search Results' });
		await expect(results.getByRole('heading')).toHaveText('Search Results (1)');
		await results.getByRole('button', { name: /user_email/ }).click();
		await expect(region.locator('.chip')).toHaveText(['●user_email ×']);
		await expect(results.getByRole('button', { name: /user_email/ })).toBeDisabled();
		await expect(results.getByLabel('In the selected region')).toBeVisible();

		// The placement is one undo step.
		await palette.getByRole('button', { name: 'Clear search' }).click();
		await palette.getByRole('searchbox', { name: 'Search elements' }).blur();
		await page.keyboard.press('ControlOrMeta+z');
		await expect(region.locator('.chip')).toHaveCount(0);
		await page.keyboard.press('ControlOrMeta+Shift+z');
		await expect(region.locator('.chip')).toHaveText(['●user_email ×']);

		// A new label close to an existing one warns instead of offering to create.
		await palette.getByRole('button', { name: '+ Create New Element' }).click();
		const label = palette.getByRole('textbox', { name: 'Label' });
		await label.fill('email');
		const warning = palette.getByRole('alert');
		await expect(warning).toHaveText(/Did you mean: user_email \(75% match\)\?/);
		await expect(palette.getByRole('button', { name: 'Create & Place' })).toHaveCount(0);
		await page.screenshot({ path: `${shots}region-palette.png` });

		// "Use This" places the element the warning names instead.
		await label.fill('price');
		await expect(warning).toHaveText(/Did you mean: Price \(100% match\)\?/);
		await warning.getByRole('button', { name: 'Use This' }).click();
		await expect(warning).toHaveCount(0);
		await expect(label).toHaveValue('');
		await expect(region.locator('.chip')).toHaveText(['●user_email ×', '◌Price ×']);

		// An element dragged from the palette onto the region joins it too.
		await palette
			.getByRole('region', { name: 'Transforms' })
			.getByRole('button', { name: /Order total/ })
			.dragTo(region, { targetPosition: { x: 200, y: 200 } });
		await expect(region.locator('.chip')).toHaveText(['●user_email ×', '◌Price ×', /Order total/]);

		// A label unlike any other creates the element in the region.
		await label.fill('Phone number');
		await expect(warning).toHaveCount(0);
		// Every data type but "tbd" is offered.
		const dataType = palette.getByRole('combobox', { name: 'Data Type' });
		await expect(dataType.locator('option')).toHaveText([
			'string',
			'number',
			'boolean',
			'object',
			'array'
		]);
		await dataType.selectOption('number');
		await palette.getByRole('button', { name: 'Create & Place' }).click();
		await expect(label).toHaveValue('');
		await expect(region.locator('.chip')).toHaveText([
			'●user_email ×',
			'◌Price ×',
			/Order total/,
			'●Phone number ×'
		]);

		await label.blur();
		await page.keyboard.press('ControlOrMeta+s');
		await expect
			.poll(async () => {
				const state = await storedState(server, project.id);
				const made = state.nodes.find((n) => n.data.label === 'Phone number');
				return {
					elements: state.screens[0]?.regions[0]?.elementIds,
					made: made?.data
				};
			})
			.toEqual({
				elements: ['email', 'price', 'total', expect.any(String)],
				made: {
					label: 'Phone number',
					type: 'number',
					source: 'captured',
					sourceDefinition: '',
					constraints: [],
					createdFromScreenId: 's1'
				}
			});
		expect(problems).toEqual([]);
	});

	test('Tab cycles the regions under the grab point; the wheel and the buttons zoom', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const region = (id: string, x: number, y: number) => ({
			id,
			label: id,
			position: { x, y },
			size: { width: 40, height: 40 },
			elementIds: []
		});
		const project = await server.createProject('Shop', {
			nodes: [],
			edges: [],
			screens: [
				{
					id: 's1',
					name: 'Home',
					imageUrl: '',
					imageWidth: 1000,
					imageHeight: 500,
					regions: [region('Top', 10, 10), region('Under', 30, 30)]
				}
			]
		});
		await openScreen(page, project.id, 'Home');
		const box = (await imageArea(page).boundingBox())!;
		// (45 %, 45 %) lies in both regions, below the header of the second.
		await page.mouse.click(box.x + box.width * 0.45, box.y + box.height * 0.45);
		const selected = page.locator('.screen-view .region.selected');
		await expect(selected.getByLabel('Region label')).toHaveValue('Under');
		await expect(selected.getByTitle('Tab to cycle overlapping regions')).toHaveText('2/2');
		await page.keyboard.press('Tab');
		await expect(selected.getByLabel('Region label')).toHaveValue('Top');
		await expect(selected.getByTitle('Tab to cycle overlapping regions')).toHaveText('1/2');

		// An image attached later fills the placeholder; the regions stay where they were.
		const chooser = page.waitForEvent('filechooser');
		await page.getByRole('button', { name: 'Attach Image' }).click();
		await (
			await chooser
		).setFiles({
			name: 'home.png',
			mimeType: 'image/png',
			buffer: Buffer.from(TINY_PNG, 'base64')
		});
		const shown = page.locator('.screen-view .image-area img');
		await expect.poll(() => shown.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(1);
		await expect(regions(page)).toHaveCount(2);
		await expect(page.getByRole('button', { name: 'Replace Screen' })).toBeVisible();

		const zoom = page.getByRole('group', { name: 'Zoom' });
		await expect(zoom).toContainText('100%');
		await page.mouse.move(box.x + 5, box.y + box.height - 5);
		await page.mouse.wheel(0, 100);
		await expect(zoom).toContainText('90%');
		await zoom.getByRole('button', { name: '+' }).click();
		await expect(zoom).toContainText('115%');
		await zoom.getByRole('button', { name: 'Reset' }).click();
		await expect(zoom).toContainText('100%');
		expect(problems).toEqual([]);
	});
});
