/**
 * The element question panel's prompt and conversations: the node's lines by kind, its
 * connections, and conversations kept per node in storage.
 */
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { DiagramEdge, DiagramNode } from '$interfaces/diagram';
import {
	cannedReplies,
	startFakeModelServer,
	type FakeModelServer
} from '$interfaces/testing/model-server';
import { ModelClient } from './client.svelte';
import { CONVERSATION_PREFIX, ElementChat } from './element-chat.svelte';
import { elementPrompt, suggestedQuestions } from './element-prompt';
import { URL_KEY } from './settings';

const node = (id: string, type: string, data: Record<string, unknown>): DiagramNode => ({
	id,
	type: type as DiagramNode['type'],
	position: { x: 0, y: 0 },
	data: data as DiagramNode['data']
});

/** The prompt's lines from "ELEMENT BEING DISCUSSED:" to the blank line before "When answering:". */
function element(prompt: string): string[] {
	const lines = prompt.split('\n');
	return lines.slice(
		lines.indexOf('ELEMENT BEING DISCUSSED:') + 1,
		lines.indexOf('When answering:') - 1
	);
}

describe('element prompt', () => {
	it('an untitled transform without edges', () => {
		const prompt = elementPrompt(node('t', 'transform', { type: 'formula' }), [], []);
		expect(element(prompt)).toEqual([
			'Name: Untitled',
			'Type: Transform / Logic',
			'Logic type: Formula / Calculation',
			'',
			'Receives data from: None',
			'Sends data to: None'
		]);
		expect(
			prompt.startsWith('You are a helpful assistant explaining a Pelorant data architecture')
		).toBe(true);
		expect(
			prompt.endsWith('- If asked about calculations or formulas, explain them step by step')
		).toBe(true);
	});

	it('details by kind, and connections one per edge to nodes that exist', () => {
		const email = node('e', 'datapoint', {
			label: 'Email',
			type: 'string',
			source: 'captured',
			sourceDefinition: 'Login form',
			constraints: ['required', 'email']
		});
		const form = node('f', 'component', { label: 'Login Form', captures: ['Email'], displays: [] });
		const users = node('u', 'table', {
			label: 'Users',
			sourceType: 'database',
			columns: [{ name: 'email', type: 'string' }]
		});
		const check = node('c', 'transform', {
			type: 'workflow',
			label: 'Check',
			logic: { type: 'steps', content: { steps: 2 } },
			members: [{ name: 'Look up' }, { name: 'Compare' }]
		});
		const nodes = [email, form, users, check];
		const edges: DiagramEdge[] = [
			{ id: '1', source: 'f', target: 'e' },
			{ id: '2', source: 'f', target: 'e' },
			{ id: '3', source: 'e', target: 'c' },
			{ id: '4', source: 'gone', target: 'e' }
		] as DiagramEdge[];
		expect(element(elementPrompt(email, nodes, edges))).toEqual([
			'Name: Email',
			'Type: Data Point',
			'Data type: string',
			'Source: Captured (user input)',
			'Source definition: Login form',
			'Constraints: required, email',
			'',
			'Receives data from: Login Form, Login Form',
			'Sends data to: Check'
		]);
		expect(element(elementPrompt(form, nodes, edges)).slice(2, 3)).toEqual([
			'Captures input: Email'
		]);
		expect(element(elementPrompt(users, nodes, edges)).slice(2, 5)).toEqual([
			'Source type: database',
			'Columns:',
			'  - email (string)'
		]);
		expect(element(elementPrompt(check, nodes, edges)).slice(2, 5)).toEqual([
			'Logic type: Workflow (multi-step)',
			'Formula / Logic: {"steps":2}',
			'Workflow steps: Look up, Compare'
		]);
	});

	it.each([
		['transform', 5],
		['image', 3],
		['actor', 2]
	])('suggested questions of a %s', (kind, count) => {
		const questions = suggestedQuestions(kind);
		expect(questions.slice(0, 2)).toEqual(['What is this?', 'How does it work?']);
		expect(questions).toHaveLength(count);
	});
});

describe('element conversations', () => {
	let model: FakeModelServer;
	beforeAll(async () => {
		model = await startFakeModelServer();
	});
	afterAll(() => model.close());

	it('are kept per node; unreadable ones read as empty; errors stay but are never history', async () => {
		const stored = new Map([
			[URL_KEY, model.url],
			[`${CONVERSATION_PREFIX}b`, '{not json'],
			[`${CONVERSATION_PREFIX}c`, '{"an": "object"}']
		]);
		const storage = {
			getItem: (key: string) => stored.get(key) ?? null,
			setItem: (key: string, value: string) => void stored.set(key, value),
			removeItem: (key: string) => void stored.delete(key)
		};
		let n = 0;
		const client = new ModelClient({ storage, desktop: false });
		const nodes = [node('a', 'datapoint', { label: 'A' }), node('b', 'table', { label: 'B' })];
		const chat = new ElementChat({ nodes, edges: [] }, { client, storage, newId: () => `m${++n}` });

		chat.show('b');
		expect(chat.messages).toEqual([]);
		chat.show('c');
		expect(chat.messages).toEqual([]);

		chat.show('a');
		model.fallback = cannedReplies.failure;
		await chat.ask('  What is this?  ');
		model.fallback = { kind: 'content', content: 'A value.' };
		await chat.ask('And now?');
		expect(chat.messages.map((m) => [m.role, m.content, m.isError ?? false])).toEqual([
			['user', 'What is this?', false],
			['assistant', 'Ollama returned 500: model "qwen3-coder" not found', true],
			['user', 'And now?', false],
			['assistant', 'A value.', false]
		]);
		expect(model.chats().at(-1)?.messages.slice(1)).toEqual([
			{ role: 'user', content: 'What is this?' },
			{ role: 'user', content: 'And now?' }
		]);

		chat.show('b');
		expect(chat.messages).toEqual([]);
		chat.show('a');
		expect(chat.messages).toHaveLength(4);
		chat.clear();
		expect(stored.has(`${CONVERSATION_PREFIX}a`)).toBe(false);
	});
});
