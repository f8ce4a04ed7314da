import { node } from './support/canvas';
import { point } from './support/diagrams';
import { expect, shots, test, watchProblems } from './support/fixtures';

test.describe('the live preview', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test("an outside program's changes appear at once, and the user's undo leaves them", async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Followed', {
			nodes: [point('a', 'Email', 0, 0)],
			edges: []
		});
		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'a')).toBeVisible();
		await expect(page.getByRole('status').getByText('Live')).toBeVisible();

		// As an agent would, through the entity API.
		const entities = `/api/projects/${project.id}/entities`;
		const created = await server.request(`${entities}/nodes`, {
			method: 'POST',
			body: {
				id: 'b',
				type: 'datapoint',
				position: { x: 300, y: 0 },
				data: { label: 'Total', type: 'number', source: 'inferred' }
			}
		});
		expect(created.status).toBe(201);
		await expect(node(page, 'b')).toContainText('Total');
		await server.request(`${entities}/edges`, {
			method: 'POST',
			body: { id: 'ab', source: 'a', target: 'b', data: { edgeType: 'flows-to' } }
		});
		await expect(page.locator('.svelte-flow__edge[data-id="ab"]')).toHaveCount(1);
		await page.screenshot({ path: `${shots}live-preview.png` });
		await server.request(`${entities}/nodes/a`, {
			method: 'PATCH',
			body: { data: { label: 'Work email' } }
		});
		await expect(node(page, 'a')).toContainText('Work email');

		// The arrivals are not the user's to take back.
		await page.locator('.svelte-flow__pane').click({ position: { x: 20, y: 20 } });
		await page.keyboard.press('ControlOrMeta+z');
		await expect(node(page, 'b')).toBeVisible();
		await expect(node(page, 'a')).toContainText('Work email');

		await server.request(`${entities}/nodes/b`, { method: 'DELETE' });
		await expect(node(page, 'b')).toHaveCount(0);
		await expect(page.locator('.svelte-flow__edge[data-id="ab"]')).toHaveCount(0);
		expect(problems).toEqual([]);
	});
});
