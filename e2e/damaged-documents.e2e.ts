import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { node } from './support/canvas';
import { point } from './support/diagrams';
import { expect, test, watchProblems } from './support/fixtures';

test.describe('damaged documents', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	test('a stored project with a node without a kind opens with one warning; a save keeps what was set aside', async ({
		page,
		server
	}) => {
		const problems = watchProblems(page);
		const project = await server.createProject('Damaged', {
			nodes: [point('a', 'Email', 0, 0)],
			edges: []
		});
		// Written straight into the store, as another program holding the database would:
		// the local server itself mends what it is given before storing it.
		const unusable = { label: 'no id', kept: [1, { deep: true }] };
		const damaged = {
			nodes: [
				point('a', 'Email', 0, 0),
				{ id: 'kindless', position: { x: 300, y: 0 }, data: { label: 'No kind' } },
				unusable
			],
			edges: []
		};
		const file = join(server.dataDir, 'damaged.json');
		writeFileSync(file, JSON.stringify(damaged));
		execFileSync('sqlite3', [
			join(server.dataDir, 'pelorant.db'),
			`UPDATE projects SET canvas_state = CAST(readfile('${file}') AS TEXT) WHERE id = '${project.id}'`
		]);

		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'kindless')).toContainText('No kind');
		await expect(node(page, 'a')).toContainText('Email');
		const toasts = page.getByRole('region', { name: /Notifications/ }).getByRole('listitem');
		await expect(toasts).toHaveText([
			'This diagram had damaged records: 1 record repaired, 1 record set aside (kept unchanged, not shown).'
		]);

		await page.keyboard.press('ControlOrMeta+s');
		await expect
			.poll(async () => {
				const record = (await (await server.request(`/api/projects/${project.id}`)).json()) as {
					canvas_state: { nodes: { id?: string; type?: string }[] };
				};
				return record.canvas_state.nodes.map((n) =>
					n.id ? `${n.id}:${n.type}` : JSON.stringify(n)
				);
			})
			.toEqual(['a:datapoint', 'kindless:datapoint', JSON.stringify(unusable)]);
		expect(problems).toEqual([]);
	});
});
