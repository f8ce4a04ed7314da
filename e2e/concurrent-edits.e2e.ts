import type { Page } from '@playwright/test';
import { node } from './support/canvas';
import { point } from './support/diagrams';
import { expect, shots, test, watchProblems } from './support/fixtures';
import type { LocalServer } from './support/local-server';
import { readSnapshot } from './support/snapshot';

interface StoredNode {
	id: string;
	position: { x: number; y: number };
	data: { label?: string };
}

/** The nodes of a document by id: label and position (rounded: the canvas works in fractions). */
function byId(nodes: readonly StoredNode[]) {
	return Object.fromEntries(
		[...nodes]
			.sort((a, b) => a.id.localeCompare(b.id))
			.map((n) => [
				n.id,
				{ label: n.data.label, x: Math.round(n.position.x), y: Math.round(n.position.y) }
			])
	);
}

async function storedNodes(server: LocalServer, projectId: string): Promise<StoredNode[]> {
	const record = (await (await server.request(`/api/projects/${projectId}`)).json()) as {
		canvas_state: { nodes: StoredNode[] };
	};
	return record.canvas_state.nodes;
}

/** Where the canvas shows a node, in diagram coordinates. */
const shownAt = (page: Page, id: string) =>
	node(page, id).evaluate((element) => {
		const match = /translate\(([-\d.]+)px, ?([-\d.]+)px\)/.exec(element.style.transform);
		return { x: Math.round(Number(match?.[1])), y: Math.round(Number(match?.[2])) };
	});

/**
 * A program working on the project as an agent does, through the entity API: `count` creates,
 * updates and deletes, `pauseMs` apart. Answers the labels its own nodes must end with (the
 * deleted ones absent) and the labels it gave the user's nodes.
 */
async function agent(server: LocalServer, projectId: string, count: number, pauseMs: number) {
	const entities = `/api/projects/${projectId}/entities/nodes`;
	const mine = new Map<string, string>();
	const theirs = new Map<string, string>();
	const send = async (path: string, method: string, body?: unknown) => {
		const response = await server.request(entities + path, { method, body });
		if (!response.ok)
			throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
	};
	let made = 0;
	for (let i = 0; i < count; i++) {
		const alive = [...mine.keys()];
		if (i === 60 || i === 120) {
			// A field of the user's nodes that the user does not edit.
			const [id, label] = i === 60 ? ['u1', 'U1 by agent'] : ['u2', 'U2 by agent'];
			await send(`/${id}`, 'PATCH', { data: { label } });
			theirs.set(id, label);
		} else if (i % 4 === 3 && alive.length > 2) {
			const id = alive[0]!;
			await send(`/${id}`, 'DELETE');
			mine.delete(id);
		} else if (i % 4 === 2 && alive.length > 0) {
			const id = alive[alive.length - 1]!;
			const label = `${id} v${i}`;
			await send(`/${id}`, 'PATCH', { data: { label } });
			mine.set(id, label);
		} else {
			const id = `agent-${made}`;
			const label = `Agent ${made}`;
			// Far to the right of the user's nodes, so no drag lands on one.
			const position = { x: 1500 + (made % 10) * 180, y: Math.floor(made / 10) * 90 };
			await send('', 'POST', {
				id,
				type: 'datapoint',
				position,
				data: { label, type: 'string', source: 'captured' }
			});
			mine.set(id, label);
			made++;
		}
		await new Promise((resolve) => setTimeout(resolve, pauseMs));
	}
	return { mine, theirs };
}

const cases = [
	{
		name: 'followed live',
		cutStream: false
	},
	{
		// Nothing reaches the page but what its saves meet on the server.
		name: 'with the change stream cut',
		cutStream: true
	}
];

test.describe('the user and an agent on one project', () => {
	test.beforeEach(async ({ desktop }) => {
		await desktop.install();
	});

	for (const { name, cutStream } of cases) {
		test(`${name}: after 200 outside changes during drags and a label edit, page and server agree and nothing is lost`, async ({
			page,
			server
		}) => {
			test.setTimeout(120_000);
			// A save that meets a newer stored version is answered 409, which the browser logs.
			const problems = watchProblems(page, [
				/status of 409 \(Conflict\)/,
				...(cutStream ? [/\[LivePreview\] Connection error/, /Failed to load resource/] : [])
			]);
			if (cutStream) await page.route('**/api/projects/*/events**', (route) => route.abort());
			const project = await server.createProject('Shared', {
				nodes: [
					point('u1', 'Drag me', 0, 0),
					point('u2', 'Other', 400, 0),
					point('lab', 'Rename me', 0, 220)
				],
				edges: []
			});
			await page.goto(`/editor?project=${project.id}`);
			await expect(node(page, 'u1')).toBeVisible();
			if (!cutStream) await expect(page.getByRole('status').getByText('Live')).toBeVisible();

			const writer = agent(server, project.id, 200, 50);

			// The user drags a node now and then, renames another and saves in between.
			const drag = async (dx: number, dy: number) => {
				const box = await node(page, 'u1').boundingBox();
				if (!box) throw new Error('no node');
				await page.mouse.move(box.x + 15, box.y + 15);
				await page.mouse.down();
				await page.mouse.move(box.x + 15 + dx, box.y + 15 + dy, { steps: 8 });
				await page.mouse.up();
			};
			await drag(40, 30);
			await page.waitForTimeout(1200);
			await drag(30, 40);
			await node(page, 'lab').click();
			const label = page
				.getByRole('complementary', { name: 'Node properties' })
				.getByPlaceholder('Enter label...');
			await expect(label).toHaveValue('Rename me');
			await label.fill('Renamed by the user');
			await label.press('Enter');
			await expect(node(page, 'lab')).toContainText('Renamed by the user');
			await page.keyboard.press('Escape');
			await page.keyboard.press('ControlOrMeta+s');
			await page.waitForTimeout(2500);
			await drag(-20, 50);
			await page.waitForTimeout(1500);
			await page.keyboard.press('ControlOrMeta+s');

			const outside = await writer;
			await page.keyboard.press('ControlOrMeta+s');
			// One more move once the agent is done: the autosave that follows writes the page's
			// whole content to its recovery copy, which is how this test reads the page's document.
			await drag(25, 25);
			const dragged = await shownAt(page, 'u1');
			expect(dragged).not.toEqual({ x: 0, y: 0 });

			// Once everything has settled the server's document is the page's.
			let settled: Record<string, { label?: string; x: number; y: number }> = {};
			await expect
				.poll(
					async () => {
						const snapshot = await readSnapshot(page);
						settled = byId(await storedNodes(server, project.id));
						const shown = byId((snapshot?.nodes ?? []) as StoredNode[]);
						return JSON.stringify(shown) === JSON.stringify(settled);
					},
					{ timeout: 30_000, intervals: [500] }
				)
				.toBe(true);

			// Every change of both sides is there: the agent's nodes as it left them, its labels
			// on the user's nodes, the user's position and label.
			const expected: Record<string, { label: string }> = {
				u1: { label: outside.theirs.get('u1')! },
				u2: { label: outside.theirs.get('u2')! },
				lab: { label: 'Renamed by the user' }
			};
			for (const [id, agentLabel] of outside.mine) expected[id] = { label: agentLabel };
			const labels = Object.fromEntries(
				Object.entries(settled).map(([id, n]) => [id, { label: n.label }])
			);
			expect(labels).toEqual(expected);
			expect(settled.u1).toMatchObject(dragged);

			// And the canvas shows it.
			await expect(node(page, 'u1')).toContainText('U1 by agent');
			await expect(node(page, 'lab')).toContainText('Renamed by the user');
			await expect(node(page, 'u2')).toContainText('U2 by agent');
			await page.screenshot({
				path: `${shots}concurrent-edits${cutStream ? '-stream-cut' : ''}.png`
			});
			expect(problems).toEqual([]);
		});
	}
});
