import type { Page } from '@playwright/test';
import { ada, expect, shots, test, watchProblems } from './support/fixtures';

const signInScreen = (page: Page) => page.getByRole('heading', { name: 'Sign In', level: 1 });
const dashboard = (page: Page) => page.getByRole('heading', { name: 'Projects', level: 1 });
const grid = (page: Page) => page.getByRole('region', { name: 'Projects' });
const card = (page: Page, name: string) =>
	grid(page).getByRole('listitem').filter({ hasText: name });

async function signIn(page: Page, email: string, password: string) {
	await page.getByPlaceholder('Email').fill(email);
	await page.getByPlaceholder('Password').fill(password);
	await page.getByRole('button', { name: 'Sign In' }).click();
}

test.describe('desktop start and sign-in', () => {
	test('a first start signs in through the sign-in screen and keeps the session', async ({
		page,
		server,
		cloud,
		desktop
	}) => {
		void server;
		// The wrong password below is refused with 401.
		const problems = watchProblems(page, [/status of 401/]);
		await desktop.install();
		await page.goto('/');

		await expect(signInScreen(page)).toBeVisible();
		await expect(
			page.getByText('Sign in with your Pelorant account to sync projects.')
		).toBeVisible();
		await expect(page.getByText("Don't have an account? Sign up at 127.0.0.1:4174")).toBeVisible();
		const submit = page.getByRole('button', { name: 'Sign In' });
		await expect(submit).toBeDisabled();
		await page.screenshot({ path: `${shots}desktop-sign-in.png` });

		// Enter with only the email does nothing.
		await page.getByPlaceholder('Email').fill(ada.email);
		await page.getByPlaceholder('Email').press('Enter');
		await expect(page.getByRole('alert')).toHaveCount(0);
		expect(cloud.requests).toEqual([]);

		await page.getByPlaceholder('Password').fill('wrong');
		await page.getByPlaceholder('Password').press('Enter');
		await expect(page.getByRole('alert')).toHaveText('Invalid email or password.');

		await signIn(page, ada.email, ada.password);
		await expect(dashboard(page)).toBeVisible();
		await expect(page.getByText('Linked', { exact: true })).toBeVisible();
		await expect(page.getByText('No projects yet. Create your first one!')).toBeVisible();
		await expect(page.getByText(/^Last sync: /)).toBeVisible();
		await page.screenshot({ path: `${shots}desktop-dashboard-empty.png` });

		const [token] = [...cloud.tokens.keys()];
		expect((await desktop.files())['auth.json']).toEqual({ token, userId: ada.id });

		// The next start checks the stored session and opens straight on the dashboard.
		await page.reload();
		await expect(dashboard(page)).toBeVisible();
		await expect(page.getByText('Linked', { exact: true })).toBeVisible();
		// (The start-up synchronisation talks to the service after the check.)
		expect(cloud.requests.filter((r) => r.path === '/api/auth/get-session').at(-1)).toMatchObject({
			authorization: `Bearer ${token}`
		});
		expect(problems).toEqual([]);
	});

	test('a stored session the cloud no longer accepts is deleted at start', async ({
		page,
		server,
		desktop
	}) => {
		void server;
		await desktop.install({ files: { 'auth.json': { token: 'expired-token', userId: ada.id } } });
		await page.goto('/');
		await expect(signInScreen(page)).toBeVisible();
		expect((await desktop.files())['auth.json']).toEqual({});
	});

	test('without network the stored session stays for the next start', async ({
		page,
		server,
		cloud,
		desktop
	}) => {
		void server;
		cloud.tokens.set('kept-token', ada.id);
		await desktop.install({ files: { 'auth.json': { token: 'kept-token', userId: ada.id } } });
		// The cloud service cannot be reached from the page.
		await page.route('http://127.0.0.1:4174/**', (route) => route.abort('internetdisconnected'));
		await page.goto('/');
		await expect(signInScreen(page)).toBeVisible();
		expect((await desktop.files())['auth.json']).toEqual({ token: 'kept-token', userId: ada.id });
	});

	test('Use Offline opens the dashboard without sync or sign-out, until the next start', async ({
		page,
		server,
		desktop
	}) => {
		await server.createProject('Offline shop');
		await desktop.install();
		await page.goto('/');
		await page.getByRole('button', { name: 'Use Offline' }).click();

		await expect(dashboard(page)).toBeVisible();
		await expect(page.getByText('Offline', { exact: true })).toBeVisible();
		await expect(page.getByText('Linked', { exact: true })).toHaveCount(0);
		// Nothing is synchronised offline: no time of a last sync either.
		await expect(card(page, 'Offline shop')).toBeVisible();
		await expect(page.getByText(/^Last sync: /)).toHaveCount(0);
		await expect(page.getByRole('button', { name: 'Sync Now' })).toHaveCount(0);
		await expect(page.getByRole('button', { name: 'Sign Out' })).toHaveCount(0);
		await expect(page.getByRole('button', { name: 'Setup' })).toBeVisible();

		await card(page, 'Offline shop').getByRole('button', { name: 'Delete Offline shop' }).click();
		await expect(page.getByRole('alertdialog', { name: 'Delete project' })).toContainText(
			'Delete "Offline shop" from your local machine?'
		);
		await expect(page.getByRole('alertdialog')).not.toContainText('re-downloaded');
		await page.keyboard.press('Escape');
		await expect(page.getByRole('alertdialog')).toHaveCount(0);

		await page.reload();
		await expect(signInScreen(page)).toBeVisible();
	});

	test('Sign Out ends the session here and at the cloud service', async ({
		page,
		server,
		cloud,
		desktop
	}) => {
		void server;
		cloud.tokens.set('live-token', ada.id);
		await desktop.install({ files: { 'auth.json': { token: 'live-token', userId: ada.id } } });
		await page.goto('/');
		await expect(page.getByText('Linked', { exact: true })).toBeVisible();
		// Signing out reloads the page.
		const reloaded = page.waitForEvent('load');
		await page.getByRole('button', { name: 'Sign Out' }).click();
		await reloaded;
		await expect(signInScreen(page)).toBeVisible();
		expect(cloud.tokens.has('live-token')).toBe(false);
		expect((await desktop.files())['auth.json']).toEqual({});
	});

	test('with the local server down the app opens straight to its page', async ({
		page,
		desktop
	}) => {
		const asked: string[] = [];
		page.on('requestfailed', (request) => asked.push(request.url()));
		await desktop.install();
		await page.goto('/');
		await expect(signInScreen(page)).toBeVisible();
		expect(asked).toContain('http://localhost:3456/api/app/status');
	});
});

test.describe('projects dashboard', () => {
	test.beforeEach(async ({ cloud, desktop }) => {
		cloud.tokens.set('live-token', ada.id);
		await desktop.install({ files: { 'auth.json': { token: 'live-token', userId: ada.id } } });
	});

	test('lists the local projects and opens one in the editor', async ({ page, server }) => {
		const problems = watchProblems(page);
		const shop = await server.createProject('Coffee shop ordering');
		await server.createProject('Fleet maintenance planner with a long name that is cut');
		await page.goto('/');

		await expect(card(page, 'Coffee shop ordering')).toBeVisible();
		await expect(grid(page).getByRole('listitem')).toHaveCount(2);
		await expect(card(page, 'Coffee shop ordering')).toContainText('Just now');
		await expect(
			card(page, 'Coffee shop ordering').getByRole('button', {
				name: 'Delete Coffee shop ordering'
			})
		).toHaveAttribute('title', 'Delete local copy');
		await page.screenshot({ path: `${shots}desktop-dashboard-projects.png` });

		await card(page, 'Coffee shop ordering').getByRole('button').first().click();
		await expect(page).toHaveURL(`/editor?project=${shop.id}`);
		await expect(page.getByPlaceholder('Project name...')).toHaveValue('Coffee shop ordering');
		expect(problems).toEqual([]);
	});

	test('"+ New Project" opens the editor without a project', async ({ page, server }) => {
		void server;
		await page.goto('/');
		await page.getByRole('button', { name: '+ New Project' }).last().click();
		await expect(page).toHaveURL('/editor');
	});

	test('Sync Now runs a sync and reads the list again', async ({ page, server }) => {
		await page.goto('/');
		await expect(page.getByText('No projects yet. Create your first one!')).toBeVisible();
		await server.createProject('Made elsewhere');
		await page.getByRole('button', { name: 'Sync Now' }).click();
		await expect(card(page, 'Made elsewhere')).toBeVisible();
		await expect(page.getByRole('button', { name: 'Sync Now' })).toBeEnabled();
	});

	test('a delete is confirmed in a dialog, then removes the card', async ({ page, server }) => {
		const doomed = await server.createProject('Say "goodbye"');
		await server.createProject('Keeper');
		await page.goto('/');
		await card(page, 'Say "goodbye"').getByRole('button', { name: 'Delete Say "goodbye"' }).click();

		const dialog = page.getByRole('alertdialog', { name: 'Delete project' });
		await expect(dialog.getByRole('paragraph')).toHaveText(
			'Delete "Say "goodbye"" from your local machine?\n\n' +
				'If this project exists on the web, it will be re-downloaded on the next sync. ' +
				'To permanently delete, remove it from the web app first.'
		);
		await page.screenshot({ path: `${shots}desktop-confirm-delete.png` });
		// Focus starts on Cancel and stays inside the dialog.
		const cancel = dialog.getByRole('button', { name: 'Cancel' });
		const confirm = dialog.getByRole('button', { name: 'Delete' });
		await expect(cancel).toBeFocused();
		await page.keyboard.press('Tab');
		await expect(confirm).toBeFocused();
		await page.keyboard.press('Tab');
		await expect(cancel).toBeFocused();
		await page.keyboard.press('Shift+Tab');
		await expect(confirm).toBeFocused();

		// A click on the overlay cancels; a click inside the dialog does not.
		await dialog.getByRole('heading').click();
		await expect(dialog).toBeVisible();
		await page.mouse.click(10, 10);
		await expect(dialog).toHaveCount(0);
		await expect(card(page, 'Say "goodbye"')).toBeVisible();

		await card(page, 'Say "goodbye"').getByRole('button', { name: 'Delete Say "goodbye"' }).click();
		await dialog.getByRole('button', { name: 'Delete' }).click();
		await expect(card(page, 'Say "goodbye"')).toHaveCount(0);
		await expect(card(page, 'Keeper')).toBeVisible();
		expect((await server.request(`/api/projects/${doomed.id}`)).status).toBe(404);
	});

	test("a refused delete shows the status, status text and the server's message, and keeps the card", async ({
		page,
		server
	}) => {
		const gone = await server.createProject('Already gone');
		await page.goto('/');
		await expect(card(page, 'Already gone')).toBeVisible();
		// Deleted behind the dashboard's back: the dashboard's own delete is answered 404.
		expect((await server.request(`/api/projects/${gone.id}`, { method: 'DELETE' })).ok).toBe(true);
		const answer = await server.request(`/api/projects/${gone.id}`, { method: 'DELETE' });
		const { error } = (await answer.json()) as { error: string };

		await card(page, 'Already gone').getByRole('button', { name: 'Delete Already gone' }).click();
		await page.getByRole('button', { name: 'Delete', exact: true }).click();
		const toast = page.getByRole('region', { name: /Notifications/ }).getByRole('listitem');
		await expect(toast).toContainText(`Failed to delete project "Already gone": 404 Not Found`);
		await expect(toast).toContainText(error);
		await expect(toast).not.toContainText('"code"');
		await page.screenshot({ path: `${shots}desktop-delete-refused.png` });
		await expect(card(page, 'Already gone')).toBeVisible();
		await expect(
			card(page, 'Already gone').getByRole('button', { name: 'Delete Already gone' })
		).toBeEnabled();
	});

	test('a delete that cannot reach the server says so', async ({ page, server }) => {
		await server.createProject('Unreachable');
		await page.goto('/');
		await expect(card(page, 'Unreachable')).toBeVisible();
		await server.stop();

		await card(page, 'Unreachable').getByRole('button', { name: 'Delete Unreachable' }).click();
		await page.getByRole('button', { name: 'Delete', exact: true }).click();
		await expect(page.getByRole('region', { name: /Notifications/ })).toContainText(
			'An error occurred while deleting project "Unreachable": '
		);
		await expect(card(page, 'Unreachable')).toBeVisible();
	});
});

test.describe("the editor's project list", () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	const list = (page: Page) => page.getByRole('dialog', { name: 'Projects' });
	const row = (page: Page, name: string) =>
		list(page).getByRole('listitem').filter({ hasText: name });

	test('lists the projects, opens one, and keeps the keyboard inside', async ({ page, server }) => {
		const first = await server.createProject('First');
		await server.createProject('Second');
		await page.goto('/editor');
		await page.getByRole('button', { name: 'Load Project' }).click();

		const close = list(page).getByRole('button', { name: 'Close' });
		await expect(close).toBeFocused();
		await expect(list(page).getByRole('listitem')).toHaveCount(2);
		await expect(row(page, 'First')).toContainText(
			/Updated \d{1,2} [A-Z][a-z]{2} \d{4}, \d{2}:\d{2}/
		);
		// Shift+Tab from the first control wraps to the last one.
		await page.keyboard.press('Shift+Tab');
		await expect(list(page).getByRole('button', { name: '+ New Project' })).toBeFocused();
		await page.keyboard.press('Tab');
		await expect(close).toBeFocused();

		await page.keyboard.press('Escape');
		await expect(list(page)).toHaveCount(0);
		await page.getByRole('button', { name: 'Load Project' }).click();
		await list(page).getByRole('heading').click();
		await expect(list(page)).toBeVisible();
		await page.mouse.click(5, 5);
		await expect(list(page)).toHaveCount(0);

		await page.getByRole('button', { name: 'Load Project' }).click();
		await row(page, 'First').getByRole('button').first().click();
		await expect(page).toHaveURL(`/editor?project=${first.id}`);
		await expect(list(page)).toHaveCount(0);
	});

	test('deletes after a confirmation, and reports a failed delete', async ({ page, server }) => {
		const doomed = await server.createProject('Doomed');
		const gone = await server.createProject('Gone already');
		await page.goto('/editor');
		await page.getByRole('button', { name: 'Load Project' }).click();

		await row(page, 'Doomed').getByRole('button', { name: 'Delete project' }).click();
		const confirm = page.getByRole('alertdialog', { name: 'Delete project' });
		await expect(confirm).toContainText('Delete "Doomed"? This cannot be undone.');
		// Escape closes the confirmation only.
		await page.keyboard.press('Escape');
		await expect(confirm).toHaveCount(0);
		await expect(list(page)).toBeVisible();

		await row(page, 'Doomed').getByRole('button', { name: 'Delete project' }).click();
		await confirm.getByRole('button', { name: 'Delete' }).click();
		await expect(row(page, 'Doomed')).toHaveCount(0);
		expect((await server.request(`/api/projects/${doomed.id}`)).status).toBe(404);

		await server.request(`/api/projects/${gone.id}`, { method: 'DELETE' });
		await row(page, 'Gone already').getByRole('button', { name: 'Delete project' }).click();
		await confirm.getByRole('button', { name: 'Delete' }).click();
		await expect(page.getByRole('region', { name: /Notifications/ })).toContainText(
			'Project not found'
		);
		await expect(row(page, 'Gone already')).toBeVisible();
	});

	test('shows the empty list, and a list that cannot be read', async ({ page, server }) => {
		await page.goto('/editor');
		await page.getByRole('button', { name: 'Load Project' }).click();
		await expect(list(page)).toContainText('No saved projects yet.');
		await expect(list(page)).toContainText(
			'Save your current work to the cloud to access it from any device.'
		);
		await page.keyboard.press('Escape');

		await server.stop();
		await page.getByRole('button', { name: 'Load Project' }).click();
		await expect(list(page).getByText('Failed to fetch')).toBeVisible();
	});
});
