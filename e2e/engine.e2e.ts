import { expect, test, watchProblems } from './support/fixtures';

// A diagram in the old layout: its screen lives in `subCanvases` and has no screen node yet.
const legacyDiagram = {
	nodes: [{ id: 'email', type: 'datapoint', position: { x: 40, y: 40 }, data: { label: 'Email' } }],
	edges: [],
	subCanvases: [{ id: 'signup', name: 'Sign up' }]
};

test('a project opens through the WebAssembly engine in a real browser', async ({
	page,
	server,
	desktop
}) => {
	const problems = watchProblems(page);
	await desktop.install();
	const project = await server.createProject('Legacy signup', legacyDiagram);

	const wasm = page.waitForResponse((response) => response.url().endsWith('.wasm'));
	await page.goto(`/editor?project=${project.id}`);
	expect((await wasm).ok()).toBe(true);

	await expect(page.getByPlaceholder('Project name...')).toHaveValue('Legacy signup');
	// The engine's load-time normalisation made the screen and its screen node.
	await expect(page.getByRole('region', { name: 'Screens' }).getByRole('listitem')).toHaveText(
		/Sign up\s*0 regions · 0 elements/
	);
	await expect(page.getByTestId('node-count')).toHaveText('2');
	expect(problems).toEqual([]);
});

test('an unknown address is answered by the app itself, not by the server', async ({ page }) => {
	const response = await page.goto('/some/deep/link');
	expect(response?.status()).toBe(200);
	await expect(page.getByRole('heading', { name: '404', level: 1 })).toBeVisible();
	await expect(page.getByText('Not Found')).toBeVisible();
});
