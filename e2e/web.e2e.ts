import type { Page } from '@playwright/test';
import { ada, expect, shots, test, watchProblems } from './support/fixtures';

/** Requests that reach for the local server's port. */
function watchLocalServer(page: Page): string[] {
	const asked: string[] = [];
	page.on('request', (request) => {
		if (new URL(request.url()).port === '3456') asked.push(request.url());
	});
	return asked;
}

const header = (page: Page) => page.getByRole('banner');
const nav = (page: Page) => header(page).getByRole('navigation');

test.describe('web mode (served by the cloud service)', () => {
	test('the landing page, signed out', async ({ page, cloud }) => {
		void cloud;
		const problems = watchProblems(page);
		const local = watchLocalServer(page);
		await page.goto('/');

		await expect(page).toHaveTitle('Pelorant - Visual Data Architecture');
		await expect(page.getByText('Visual Data Architecture', { exact: true })).toBeVisible();
		await expect(page.getByRole('heading', { level: 1 })).toHaveText(
			'Design your data.Let AI build it.'
		);
		await expect(
			page.getByText(
				'Annotate wireframes with typed data flows and business logic, then export structured JSON specifications for AI-powered code generation.'
			)
		).toBeVisible();
		for (const link of await page.getByRole('link', { name: 'Open Editor' }).all()) {
			await expect(link).toHaveAttribute('href', '/projects');
		}
		await expect(page.getByRole('link', { name: 'Open Editor' })).toHaveCount(2);
		await expect(page.getByRole('link', { name: 'See How It Works' })).toHaveAttribute(
			'href',
			'#how-it-works'
		);
		for (const title of ['Visual Canvas', 'Typed Connections', 'JSON Export']) {
			await expect(page.getByRole('heading', { name: title })).toBeVisible();
		}
		await expect(page.locator('#how-it-works')).toContainText('Annotate data flows');
		await expect(header(page).getByRole('link', { name: 'Pelorant' })).toHaveAttribute('href', '/');
		await expect(nav(page).getByRole('link')).toHaveText(['Desktop', 'Sign In', 'Get Started']);
		await expect(nav(page).getByRole('link', { name: 'Get Started' })).toHaveAttribute(
			'href',
			'/sign-up'
		);
		await page.screenshot({ path: `${shots}web-landing.png`, fullPage: true });
		expect(local).toEqual([]);
		expect(problems).toEqual([]);
	});

	test('the download page', async ({ page, cloud }) => {
		void cloud;
		await page.goto('/download');
		await expect(page).toHaveTitle('Download Pelorant Desktop');
		await expect(page.locator('meta[name="description"]')).toHaveAttribute(
			'content',
			'Download Pelorant Desktop for macOS — local SQLite storage, MCP integration for Claude Code, offline-first.'
		);
		await expect(page.getByRole('heading', { level: 1 })).toHaveText('Pelorant Desktop for macOS');
		const downloads = page.getByRole('link', { name: 'Download for macOS' });
		await expect(downloads).toHaveCount(2);
		for (const link of await downloads.all())
			await expect(link).toHaveAttribute('href', '/api/download');
		await expect(page.getByText('claude plugin install pelorant@pelorant-plugins')).toBeVisible();
		const docs = page.getByRole('link', { name: 'View plugin documentation' });
		await expect(docs).toHaveAttribute(
			'href',
			'https://github.com/Vorlane/pelorant-claude-code-plugin'
		);
		await expect(docs).toHaveAttribute('target', '_blank');
		await page.screenshot({ path: `${shots}web-download.png`, fullPage: true });
		await expect(header(page).getByRole('link', { name: 'Desktop' })).toHaveAttribute(
			'aria-current',
			'page'
		);
	});

	test('sign in, see the signed-in header, sign out', async ({ page, cloud }) => {
		void cloud;
		watchProblems(page);
		await page.goto('/sign-in');
		await expect(page.getByRole('heading', { name: 'Pelorant', level: 1 })).toBeVisible();
		await expect(page.getByText('Visual data architecture for AI development')).toBeVisible();

		await page.getByPlaceholder('Email').fill(ada.email);
		await page.getByPlaceholder('Password').fill('wrong password');
		await page.getByRole('button', { name: 'Sign In' }).click();
		// The service's own message is shown.
		await expect(page.getByRole('alert')).toHaveText('Invalid email or password');

		await page.getByPlaceholder('Password').fill(ada.password);
		await page.getByRole('button', { name: 'Sign In' }).click();
		await expect(page).toHaveURL('/editor');

		await page.goto('/');
		await expect(nav(page).getByRole('link')).toHaveText([
			'Projects',
			'Editor',
			'Account',
			'Desktop'
		]);
		const reloaded = page.waitForEvent('load');
		await header(page).getByRole('button', { name: 'Sign Out' }).click();
		await reloaded;
		await expect(header(page).getByRole('link', { name: 'Sign In' })).toBeVisible();
		expect(cloud.tokens.size).toBe(0);
	});

	test('the Account link leads to the account page of the signed-in user', async ({
		page,
		context,
		cloud
	}) => {
		void cloud;
		const problems = watchProblems(page);
		await context.grantPermissions(['clipboard-read', 'clipboard-write']);
		await page.goto('/sign-in');
		await page.getByPlaceholder('Email').fill(ada.email);
		await page.getByPlaceholder('Password').fill(ada.password);
		await page.getByRole('button', { name: 'Sign In' }).click();
		await expect(page).toHaveURL('/editor');
		await page.goto('/');
		await nav(page).getByRole('link', { name: 'Account' }).click();

		await expect(page).toHaveURL('/account');
		await expect(page.getByRole('heading', { name: 'Account', level: 1 })).toBeVisible();
		await expect(page.getByText('Signed in as')).toContainText(ada.email);
		await expect(page.getByTestId('user-id')).toHaveText(ada.id);
		const snippet = JSON.parse((await page.locator('pre').textContent()) ?? '');
		expect(snippet.mcpServers.pelorant.env).toEqual({ PELORANT_USER_ID: ada.id });

		const copyInstall = page.getByRole('button', { name: 'Copy' }).first();
		await copyInstall.click();
		await expect(page.getByRole('button', { name: 'Copied' })).toHaveCount(1);
		expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(
			'claude plugin install pelorant@pelorant-plugins'
		);
		await expect(page.getByRole('button', { name: 'Copied' })).toHaveCount(0, { timeout: 4000 });
		await page.screenshot({ path: `${shots}account-web.png` });
		expect(problems).toEqual([]);
	});

	test('sign up checks the password length before asking the service', async ({ page, cloud }) => {
		await page.goto('/sign-up');
		await page.getByPlaceholder('Full name').fill('Grace Hopper');
		await page.getByPlaceholder('Email').fill('grace@example.com');
		await page.getByPlaceholder('Password (min 8 characters)').fill('short');
		await page.getByRole('button', { name: 'Create Account' }).click();
		await expect(page).toHaveURL('/sign-up');
		expect(cloud.requests.filter((r) => r.path === '/api/auth/sign-up/email')).toEqual([]);

		await page.getByPlaceholder('Password (min 8 characters)').fill('long enough');
		await page.getByRole('button', { name: 'Create Account' }).click();
		await expect(page).toHaveURL('/editor');
		expect(cloud.accounts.map((a) => a.email)).toContain('grace@example.com');

		// A second account with the same address is refused with the service's message.
		await page.goto('/sign-up');
		await page.getByPlaceholder('Full name').fill('Grace Again');
		await page.getByPlaceholder('Email').fill('grace@example.com');
		await page.getByPlaceholder('Password (min 8 characters)').fill('long enough');
		await page.getByRole('button', { name: 'Create Account' }).click();
		await expect(page.getByRole('alert')).toHaveText('User already exists');
		await expect(page.getByRole('link', { name: 'Sign in' })).toHaveAttribute('href', '/sign-in');
	});

	test('social sign-in goes to the provider, and says when it cannot', async ({ page, cloud }) => {
		void cloud;
		await page.goto('/sign-in');
		await page.route('**/api/auth/sign-in/social', (route) => route.abort('connectionrefused'));
		await page.getByRole('button', { name: 'Continue with Google' }).click();
		await expect(page.getByRole('alert')).toHaveText('Failed to connect with Google.');
		await expect(page.getByRole('button', { name: 'Continue with GitHub' })).toBeEnabled();

		await page.unroute('**/api/auth/sign-in/social');
		await page.getByRole('button', { name: 'Continue with GitHub' }).click();
		await expect(page.getByRole('heading', { name: 'Sign in with github' })).toBeVisible();
		expect(cloud.requests.filter((r) => r.path === '/api/auth/sign-in/social')).toMatchObject([
			{ method: 'POST', body: { provider: 'github', callbackURL: '/editor' } }
		]);
	});

	test('the projects page lists the web projects of a signed-in user', async ({ page, cloud }) => {
		await page.goto('/projects');
		await expect(page.getByText('Sign in to view your projects.')).toBeVisible();
		await expect(page.getByRole('link', { name: 'Sign In' })).toHaveAttribute('href', '/sign-in');

		cloud.projects = [
			{ id: 'w1', name: 'Web shop', updated_at: new Date().toISOString(), dirty: 1 },
			{ id: 'w2', name: 'Old one', updated_at: '2020-05-01T10:00:00Z', dirty: 0 }
		];
		await page.goto('/sign-in');
		await page.getByPlaceholder('Email').fill(ada.email);
		await page.getByPlaceholder('Password').fill(ada.password);
		await page.getByRole('button', { name: 'Sign In' }).click();
		await expect(page).toHaveURL('/editor');
		await page.goto('/projects');

		const cards = page.getByRole('region', { name: 'Projects' }).getByRole('listitem');
		await expect(cards).toHaveCount(2);
		await expect(cards.first()).toContainText('Just now');
		await expect(page.getByRole('img', { name: 'Unsynced changes' })).toHaveCount(0);
		await expect(page.getByRole('button', { name: 'Delete Web shop' })).toHaveAttribute(
			'title',
			'Delete project'
		);

		await page.getByRole('button', { name: 'Delete Web shop' }).click();
		await expect(page.getByRole('alertdialog')).toContainText(
			'Delete "Web shop"? This cannot be undone.'
		);
		await page.getByRole('button', { name: 'Delete', exact: true }).click();
		await expect(cards).toHaveCount(1);
		expect(cloud.projects.map((p) => p.id)).toEqual(['w2']);
	});
});
