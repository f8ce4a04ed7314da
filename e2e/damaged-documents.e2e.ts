import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { node } from './support/canvas';
import { point } from './support/diagrams';
import { expect, shots, test, watchProblems } from './support/fixtures';
import { readSnapshot, storeKeys, writeSnapshot } from './support/snapshot';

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
			`UPDATE project_documents SET canvas_state = CAST(readfile('${file}') AS TEXT) WHERE project_id = '${project.id}'`
		]);

		await page.goto(`/editor?project=${project.id}`);
		await expect(node(page, 'kindless')).toContainText('No kind');
		await expect(node(page, 'a')).toContainText('Email');
		const toasts = page.getByRole('region', { name: /Notifications/ }).getByRole('listitem');
		await expect(toasts).toHaveText([
			'This diagram had damaged records: 1 record repaired, 1 record set aside (kept unchanged, not shown).'
		]);
		await page.screenshot({ path: `${shots}damaged-document.png` });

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

	test('a working copy that cannot be read is kept under a key of its own, never saved over', async ({
		page,
		server
	}) => {
		void server;
		const problems = watchProblems(page, [/Load failed/]);
		await page.goto('/editor');
		await expect(page.getByTestId('node-count')).toHaveText('0');
		const unreadable = {
			nodes: { a: point('a', 'Email', 0, 0) },
			edges: [],
			projectName: 'Broken',
			currentProjectId: null
		};
		await writeSnapshot(page, unreadable);
		await page.reload();
		const toasts = page.getByRole('region', { name: /Notifications/ }).getByRole('listitem');
		await expect(toasts).toContainText(
			'The working copy could not be read (nodes must be a list, not an object). It was kept as "pelorant-canvas-state-unreadable-'
		);
		const keys = await storeKeys(page);
		expect(keys).toHaveLength(1);
		expect(keys[0]).toMatch(/^pelorant-canvas-state-unreadable-\d{4}-\d\d-\d\dT/);
		expect(await readSnapshot(page, keys[0])).toEqual(unreadable);

		// The next autosave writes the new canvas beside the kept copy.
		await page.getByRole('button', { name: 'string', exact: true }).first().click();
		await expect(page.getByTestId('node-count')).toHaveText('1');
		await expect
			.poll(() => readSnapshot(page).then((s) => (s?.nodes as unknown[] | undefined)?.length), {
				timeout: 10_000
			})
			.toBe(1);
		expect(await readSnapshot(page, keys[0])).toEqual(unreadable);
		expect(problems).toEqual([]);
	});
});
