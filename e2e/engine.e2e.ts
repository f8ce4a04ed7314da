import { expect, test } from '@playwright/test';
import { fileURLToPath } from 'node:url';

const shots = fileURLToPath(new URL('../build/e2e-results/', import.meta.url));

test('the app starts with the WebAssembly engine loaded in a real browser', async ({ page }) => {
	const problems: string[] = [];
	page.on('pageerror', (error) => problems.push(error.message));
	page.on('console', (message) => {
		if (message.type() === 'error') problems.push(message.text());
	});

	await page.goto('/');
	await expect(page.getByRole('heading', { name: 'Pelorant', level: 1 })).toBeVisible();
	// The kind list is read from the engine's tables, so it shows only once the module runs.
	const kinds = page.getByRole('region', { name: 'Node kinds' }).getByRole('listitem');
	await expect(kinds).toHaveText([
		'Data Points',
		'Components',
		'Transforms',
		'Tables',
		'Screens',
		'Images',
		'Actors'
	]);
	await page.screenshot({ path: `${shots}home.png` });
	expect(problems).toEqual([]);
});

test('an unknown address is answered by the app itself, not by the server', async ({ page }) => {
	const response = await page.goto('/some/deep/link');
	expect(response?.status()).toBe(200);
	await expect(page.getByText('404')).toBeVisible();
});
