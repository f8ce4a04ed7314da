/**
 * The canvas builder's chat on a real editor page, with the real engine and the stand-in
 * model server over HTTP (and the real local server for loading files): what a turn does to
 * the diagram and to the conversation.
 */
import { mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { testEngine } from '$engine/testing';
import { startDesktopServer, type DesktopServer } from '$interfaces/testing/desktop-server';
import {
	cannedReplies,
	startFakeModelServer,
	type FakeModelServer,
	type ModelReply
} from '$interfaces/testing/model-server';
import { EditorPage } from '../editor/page/editor-page.svelte';
import { memorySnapshotStore } from '../editor/page/snapshot';
import { MAX_FILE_BYTES, type BuilderMessage } from './builder.svelte';
import { ModelClient } from './client.svelte';
import { URL_KEY } from './settings';

const engine = testEngine();
let model: FakeModelServer;
const pages: EditorPage[] = [];

beforeAll(async () => {
	model = await startFakeModelServer();
});
afterAll(() => model.close());
beforeEach(() => {
	model.reset();
	vi.spyOn(console, 'log').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
	for (const page of pages.splice(0)) page.leave();
	vi.restoreAllMocks();
});

async function openPage(
	options: { chatTimeout?: number; localRequest?: (path: string) => Promise<Response> } = {}
) {
	const stored = new Map([[URL_KEY, model.url]]);
	const storage = {
		getItem: (key: string) => stored.get(key) ?? null,
		setItem: (key: string, value: string) => void stored.set(key, value),
		removeItem: (key: string) => void stored.delete(key)
	};
	let counter = 0;
	const refuse = async (): Promise<never> => {
		throw new Error('no server in this test');
	};
	const page = new EditorPage({
		engine: () => engine,
		projects: {
			listProjects: async () => [],
			getProject: refuse,
			createProject: refuse,
			updateProject: refuse
		},
		snapshots: memorySnapshotStore(),
		desktop: false,
		localBase: 'http://127.0.0.1:9',
		cloudBase: 'http://127.0.0.1:9',
		replaceAddress: () => {},
		goto: () => {},
		notify: { error: () => {}, success: () => {}, info: () => {}, warning: () => {} },
		storage,
		modelClient: new ModelClient({ storage, desktop: false, chatTimeout: options.chatTimeout }),
		localRequest: options.localRequest,
		newId: () => `u${++counter}`
	});
	pages.push(page);
	await page.start(new URL('http://127.0.0.1:4173/editor'));
	return page;
}

describe('a model turn', () => {
	it('applies the actions as one undo step, with a result per action', async () => {
		model.replies.set('Build a user authentication flow', cannedReplies.authFlow);
		const page = await openPage();
		await page.builder.send('Build a user authentication flow');

		expect(page.nodes.map((n) => [n.type, n.data.label])).toEqual([
			['table', 'Users'],
			['component', 'Login Form'],
			['datapoint', 'Email'],
			['datapoint', 'Password']
		]);
		expect(page.edges).toHaveLength(2);
		const [question, reply] = page.builder.messages as [BuilderMessage, BuilderMessage];
		expect(question).toMatchObject({ role: 'user', content: 'Build a user authentication flow' });
		expect(reply.content).toMatch(/^I will model a \*\*user authentication flow\*\*/);
		expect(reply.content).toMatch(/The form now captures both fields\.$/);
		expect(reply.results?.map((r) => r.success)).toEqual([true, true, true, true, true, true]);
		expect(reply.results?.[4]?.message).toBe('Connected "Login Form" → "Email"');

		// The prompt described the empty canvas; the question went last, alone.
		const chat = model.chats()[0]!;
		expect(chat.messages[0]?.content).toContain('Canvas is empty — no nodes or edges yet.');
		expect(chat.messages.slice(1)).toEqual([
			{ role: 'user', content: 'Build a user authentication flow' }
		]);

		page.undo();
		expect(page.nodes).toEqual([]);
		expect(page.edges).toEqual([]);
	});

	it('reports what the turn left open and sends the fix prompt on request, once', async () => {
		model.replies.set('Add an order total', cannedReplies.lonelyTransform);
		const page = await openPage();
		page.setEditorMode('strict');
		await page.builder.send('Add an order total');
		const reply = page.builder.messages[1]!;
		expect(reply.check?.summary).toBe(
			'3 new errors: Order Total (no inputs), Order Total (no outputs), Order Total (orphan node)'
		);
		model.replies.set(reply.check!.fixPrompt, cannedReplies.proseOnly);
		await page.builder.fixWithAi(reply);
		expect(model.chats()).toHaveLength(2);
		expect(model.chats()[1]?.messages.at(-1)).toEqual({
			role: 'user',
			content: reply.check!.fixPrompt
		});
		expect(page.builder.messages.at(-1)?.content).toBe(cannedReplies.proseOnly.content);
		expect(page.builder.messages.at(-1)?.check).toBeUndefined();
	});

	it.each<[string, ModelReply, { content: string | RegExp; isError?: true }[]]>([
		[
			'a malformed block: an error and no change',
			cannedReplies.malformedBlock,
			[
				{ content: 'Adding a node.' },
				{
					content:
						/^The reply's actions could not be read, so they were not applied: Failed to parse actions block 1: /,
					isError: true
				}
			]
		],
		['prose only', cannedReplies.proseOnly, [{ content: cannedReplies.proseOnly.content }]],
		[
			'an error status',
			cannedReplies.failure,
			[{ content: 'Ollama returned 500: model "qwen3-coder" not found', isError: true }]
		],
		[
			'an empty answer',
			{ kind: 'empty' },
			[{ content: 'Empty response from Ollama', isError: true }]
		]
	])('%s', async (_, reply, expected) => {
		model.fallback = reply;
		const page = await openPage();
		await page.builder.send('anything');
		expect(page.nodes).toEqual([]);
		expect(page.canUndo).toBe(false);
		const answers = page.builder.messages.slice(1);
		expect(answers).toHaveLength(expected.length);
		answers.forEach((message, i) => {
			expect(message.isError).toBe(expected[i]?.isError);
			expect(message.content).toMatch(expected[i]!.content);
		});
	});

	it('summarises a reply of actions only, listing the failures', async () => {
		model.fallback = {
			kind: 'content',
			content:
				'<actions>[{"type":"create_node","nodeType":"datapoint","label":"A"},{"type":"create_edge","source":"A","target":"Nowhere"}]</actions>'
		};
		const page = await openPage();
		await page.builder.send('go');
		expect(page.builder.messages.slice(1).map((m) => [m.content, m.isError ?? false])).toEqual([
			['Applied 1/2 actions (1 failed)', false],
			['Some actions failed:\n• Target node not found: "Nowhere"', true]
		]);
	});

	it('Stop cancels a slow reply: nothing changes, and nothing else is sent meanwhile', async () => {
		model.fallback = cannedReplies.slow(5_000, '<actions>[{"type":"clear_canvas"}]</actions>');
		const page = await openPage();
		const asked = page.builder.send('slow one');
		expect(page.builder.loading).toBe(true);
		await page.builder.send('a second question');
		await vi.waitFor(() => expect(model.chats()).toHaveLength(1));
		page.builder.stop();
		await asked;
		expect(page.builder.loading).toBe(false);
		expect(page.builder.messages.map((m) => m.content)).toEqual([
			'slow one',
			'Stopped: the request was cancelled and nothing was changed.'
		]);
		expect(model.chats()).toHaveLength(1);
	});

	it('a reply past the time limit ends with a clear error', async () => {
		model.fallback = cannedReplies.never;
		const page = await openPage({ chatTimeout: 200 });
		await page.builder.send('hello?');
		expect(page.builder.messages.at(-1)).toMatchObject({
			isError: true,
			content: 'Request timed out (0s)'
		});
	});

	it('sends earlier turns as history, never error messages', async () => {
		const page = await openPage();
		await page.builder.send('first');
		model.fallback = cannedReplies.failure;
		await page.builder.send('second');
		model.fallback = cannedReplies.proseOnly;
		await page.builder.send('third');
		expect(
			model
				.chats()[2]
				?.messages.slice(1)
				.map((m) => m.content)
		).toEqual(['first', cannedReplies.proseOnly.content, 'second', 'third']);
	});
});

describe('commands and files', () => {
	let server: DesktopServer;
	let folder: string;
	beforeAll(async () => {
		server = await startDesktopServer();
		folder = await mkdtemp(join(tmpdir(), 'pelorant-builder-'));
		await mkdir(join(folder, 'src'));
		for (let i = 0; i < 30; i++) {
			const name = `f${String(i).padStart(2, '0')}.ts`;
			await writeFile(join(folder, 'src', name), `export const v${i} = ${i};\n`);
		}
	});
	afterAll(async () => {
		await server.stop();
		await rm(folder, { recursive: true, force: true });
	});

	const local = (path: string) => fetch(server.url + path);

	it('/scan loads the first 20 files; /files lists them; /file of a missing file says why', async () => {
		const page = await openPage({ localRequest: local });
		const builder = page.builder;
		await builder.send(`/scan ${folder}`);
		expect(builder.messages[0]?.content).toBe(`Found 30 files in ${folder}. Loading...`);
		expect(builder.messages.filter((m) => m.content.startsWith('Loaded: '))).toHaveLength(20);
		expect(builder.files).toHaveLength(20);
		expect(builder.input).toBe('');

		await builder.send('/files');
		expect(builder.messages.at(-1)?.content.split('\n').slice(0, 2)).toEqual([
			'Loaded files:',
			`• ${join(folder, 'src', 'f00.ts')}`
		]);

		const missing = join(folder, 'missing.ts');
		await builder.send(`/file ${missing}`);
		expect(builder.messages.at(-1)?.content).toMatch(/^Could not load "[^"]+missing\.ts": \S/);

		// The files go into the next prompt; "/file" without a space is a question.
		await builder.send('/file');
		const chat = model.chats()[0]!;
		expect(chat.messages[0]?.content).toContain(
			`## CODEBASE CONTEXT\n\n### File: ${join(folder, 'src', 'f00.ts')}`
		);
		expect(chat.messages.at(-1)).toEqual({ role: 'user', content: '/file' });
	});

	it('a dropped file replaces a loaded one of the same name; /clear keeps the files', async () => {
		const page = await openPage();
		await page.builder.loadChosen(new File(['one'], 'a.ts'));
		await page.builder.loadChosen(new File(['three'], 'a.ts'));
		expect(page.builder.files).toEqual([{ path: 'a.ts', content: 'three' }]);
		expect(page.builder.messages.map((m) => m.content)).toEqual([
			'Loaded file: a.ts (3 chars)',
			'Loaded file: a.ts (5 chars)'
		]);
		await page.builder.send('/clear');
		expect(page.builder.messages).toEqual([]);
		expect(page.builder.files).toHaveLength(1);

		// A file beyond the local server's limit is not read at all.
		await page.builder.loadChosen(new File([new Uint8Array(MAX_FILE_BYTES + 1)], 'dump.sql'));
		expect(page.builder.files).toHaveLength(1);
		expect(page.builder.messages.at(-1)?.content).toBe(
			'Could not load "dump.sql": it is larger than 1 MiB'
		);
	});
});
