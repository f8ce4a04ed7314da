// The AI chats on the real local server, which forwards to a stand-in model server.
import type { Page } from '@playwright/test';
import { cannedReplies } from '../interfaces/testing/model-server';
import { node } from './support/canvas';
import { formula, point } from './support/diagrams';
import { expect, shots, test, watchProblems } from './support/fixtures';

const counts = async (page: Page) => ({
	nodes: await page.getByTestId('node-count').textContent(),
	edges: await page.getByTestId('edge-count').textContent()
});
const chat = (page: Page) => page.getByRole('region', { name: 'AI Canvas Builder' });
const messages = (page: Page) => chat(page).getByTestId('builder-message');

test.beforeEach(async ({ desktop }) => {
	await desktop.install();
});

async function openBuilder(
	page: Page,
	server: { createProject(name: string, state: unknown): Promise<{ id: string }> },
	state: unknown = { nodes: [], edges: [] }
) {
	const project = await server.createProject('Shop', state);
	await page.goto(`/editor?project=${project.id}`);
	await page.getByRole('button', { name: 'Open Canvas Builder Chat' }).click();
	await expect(chat(page).getByTestId('builder-status')).toHaveText('Online');
}

test.describe('the canvas builder', () => {
	test('a suggestion builds nodes and edges with a result per action; one undo takes the turn back', async ({
		page,
		server,
		model
	}) => {
		const problems = watchProblems(page);
		model.replies.set('Build a user authentication flow', cannedReplies.authFlow);
		await openBuilder(page, server);

		await chat(page).getByRole('button', { name: 'Build a user authentication flow' }).click();
		await expect.poll(() => counts(page)).toEqual({ nodes: '4', edges: '2' });
		const reply = messages(page).nth(1);
		await expect(reply.locator('strong')).toHaveText('user authentication flow');
		await expect(reply.locator('code')).toHaveText('Check Credentials');
		const results = reply.getByRole('list', { name: 'What the actions did' }).getByRole('listitem');
		await expect(results).toHaveCount(6);
		await expect(results.nth(0)).toHaveText('✓ Created table "Users"');
		await expect(results.nth(5)).toHaveText('✓ Connected "Login Form" → "Password"');
		await expect(page.locator('.svelte-flow__node-table')).toContainText('Users');
		// The request went through the local server, with the model and the question.
		expect(model.chats()[0]?.messages.at(-1)).toEqual({
			role: 'user',
			content: 'Build a user authentication flow'
		});
		await page.screenshot({ path: `${shots}ai-builder-turn.png` });

		await page.locator('.svelte-flow__pane').click({ position: { x: 40, y: 40 } });
		await page.keyboard.press('ControlOrMeta+z');
		await expect.poll(() => counts(page)).toEqual({ nodes: '0', edges: '0' });
		expect(problems).toEqual([]);
	});

	test('a turn that leaves a transform without inputs shows the new finding; "Fix with AI" sends the fix prompt', async ({
		page,
		server,
		model
	}) => {
		const problems = watchProblems(page);
		model.replies.set('Add an order total', cannedReplies.lonelyTransform);
		await openBuilder(page, server, { nodes: [point('email', 'Email', 100, 100)], edges: [] });
		const input = chat(page).getByRole('textbox');
		await input.fill('Add an order total');
		await input.press('Enter');

		const check = chat(page).getByTestId('builder-check');
		await expect(check).toContainText(
			'3 new hints: Order Total (no inputs), Order Total (no outputs), Order Total (orphan node)'
		);
		await expect(check).not.toContainText('Email');
		await page.screenshot({ path: `${shots}ai-builder-check.png` });
		await check.getByRole('button', { name: 'Fix with AI' }).click();
		await expect.poll(() => model.chats().length).toBe(2);
		const fix = model.chats()[1]!.messages.at(-1)!;
		expect(fix.role).toBe('user');
		expect(fix.content).toBe(
			'Analyse my Pelorant project and fix the following issues:\n- 1 Transform has no input: Order Total\n- 1 Transform has no output: Order Total\n- 1 orphan node: Order Total\n\nMake all connections logically sound and assign appropriate source types.'
		);
		await expect(messages(page).nth(2)).toContainText('Analyse my Pelorant project');
		// One round per click: nothing more is sent by itself.
		await expect(messages(page).nth(3)).toContainText(cannedReplies.proseOnly.content);
		expect(model.chats()).toHaveLength(2);
		expect(problems).toEqual([]);
	});

	test('a malformed actions block shows an error and changes nothing', async ({
		page,
		server,
		model
	}) => {
		const problems = watchProblems(page);
		model.fallback = cannedReplies.malformedBlock;
		await openBuilder(page, server, { nodes: [formula('t', 'Total', 100, 100)], edges: [] });
		const input = chat(page).getByRole('textbox');
		await input.fill('Add a node');
		await input.press('Enter');
		await expect(messages(page).nth(1)).toContainText('Adding a node.');
		await expect(messages(page).nth(2)).toContainText(
			"The reply's actions could not be read, so they were not applied"
		);
		await expect(messages(page).nth(2)).toHaveClass(/error/);
		expect(await counts(page)).toEqual({ nodes: '1', edges: '0' });
		await expect(page.getByRole('button', { name: 'Undo', exact: true })).toBeDisabled();
		expect(problems).toEqual([]);
	});

	test('Stop cancels a slow reply; the elapsed time shows while waiting', async ({
		page,
		server,
		model
	}) => {
		const problems = watchProblems(page);
		model.fallback = cannedReplies.slow(
			20_000,
			'<actions>[{"type": "create_node", "nodeType": "datapoint", "label": "Late"}]</actions>'
		);
		await openBuilder(page, server);
		const input = chat(page).getByRole('textbox');
		await input.fill('Take your time');
		await input.press('Enter');
		const waiting = chat(page).getByTestId('builder-waiting');
		await expect(waiting).toContainText(/Thinking… [1-9]\d* s/);
		await expect(chat(page).getByRole('button', { name: 'Send' })).toBeDisabled();
		await waiting.getByRole('button', { name: 'Stop' }).click();
		await expect(messages(page).nth(1)).toHaveText(
			/Stopped: the request was cancelled and nothing was changed\./
		);
		await expect(waiting).toHaveCount(0);
		await expect(input).toBeEnabled();
		expect(await counts(page)).toEqual({ nodes: '0', edges: '0' });
		expect(problems).toEqual([]);
	});
});

test.describe('the element question panel', () => {
	test('answers a question about the selected node', async ({ page, server, model }) => {
		const problems = watchProblems(page);
		model.replies.set('What is this?', {
			kind: 'content',
			content: 'The **email address** a visitor types in.'
		});
		const project = await server.createProject('Shop', {
			nodes: [
				{ id: 'form', type: 'component', position: { x: 0, y: 0 }, data: { label: 'Login Form' } },
				point('email', 'Email', 300, 0)
			],
			edges: [{ id: 'e1', source: 'form', target: 'email' }]
		});
		await page.goto(`/editor?project=${project.id}`);
		await node(page, 'email').click();
		await page.getByRole('button', { name: 'AI', exact: true }).click();
		const panel = page.getByRole('complementary', { name: 'Ask AI about this element' });
		await expect(panel.getByRole('heading')).toHaveText('Email');
		await expect(panel).toContainText('Data Points');
		await expect(panel).toContainText('From: Login Form');

		await panel.getByRole('button', { name: 'What is this?' }).click();
		const answer = panel.getByTestId('element-message').nth(1);
		await expect(answer.locator('strong')).toHaveText('email address');
		const system = model.chats()[0]!.messages[0]!.content;
		expect(system).toContain('Name: Email\nType: Data Point\nData type: string');
		expect(system).toContain('Receives data from: Login Form\nSends data to: None');
		await page.screenshot({ path: `${shots}ai-element-panel.png` });

		// The conversation is kept per node, across a reload.
		await page.reload();
		await node(page, 'email').click();
		await page.getByRole('button', { name: 'AI', exact: true }).click();
		await expect(panel.getByTestId('element-message')).toHaveCount(2);
		await page.keyboard.press('Escape');
		await expect(panel).toHaveCount(0);
		expect(problems).toEqual([]);
	});
});
