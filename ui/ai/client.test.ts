/**
 * The model-server client against the stand-in model server over real HTTP: settings and
 * their defaults, status changes of the connection test, the chat request and its failures.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import {
	cannedReplies,
	startFakeModelServer,
	type FakeModelServer
} from '../../interfaces/testing/model-server';
import { ChatStopped, ModelClient, type ModelStatus } from './client.svelte';
import {
	DEFAULT_MODEL,
	MODEL_KEY,
	URL_KEY,
	chatMessage,
	historyOf,
	readModel,
	readServerUrl,
	sizeText,
	type StorageLike
} from './settings';

function memoryStorage(
	entries: Record<string, string> = {}
): StorageLike & { data: Map<string, string> } {
	const data = new Map(Object.entries(entries));
	return {
		data,
		getItem: (key) => data.get(key) ?? null,
		setItem: (key, value) => void data.set(key, value),
		removeItem: (key) => void data.delete(key)
	};
}

describe('settings', () => {
	it.each([
		['nothing stored', {}, 'http://localhost:11434', DEFAULT_MODEL, DEFAULT_MODEL],
		[
			'the retired default',
			{ [MODEL_KEY]: 'llama3.2' },
			'http://localhost:11434',
			DEFAULT_MODEL,
			DEFAULT_MODEL
		],
		[
			'a chosen model',
			{ [MODEL_KEY]: 'llama3.2:1b' },
			'http://localhost:11434',
			'llama3.2:1b',
			'llama3.2:1b'
		],
		[
			'a URL with trailing slashes',
			{ [URL_KEY]: 'http://gpu:11434//' },
			'http://gpu:11434',
			DEFAULT_MODEL,
			DEFAULT_MODEL
		]
	])('%s', (_, stored: Record<string, string>, url, model, storedAfter) => {
		const storage = memoryStorage(stored);
		expect(readServerUrl(storage)).toBe(url);
		expect(readModel(storage)).toBe(model);
		expect(storage.data.get(MODEL_KEY)).toBe(storedAfter);
	});

	it('stores a server URL without its trailing slashes and forgets the test', () => {
		const storage = memoryStorage();
		const client = new ModelClient({ storage, desktop: false });
		client.status = 'connected';
		client.models = [{ name: 'x', size: 1, modifiedAt: '' }];
		client.setServerUrl(' http://127.0.0.1:11435/// ');
		expect(storage.data.get(URL_KEY)).toBe('http://127.0.0.1:11435');
		expect([client.status, client.models]).toEqual(['unknown', []]);
	});

	it.each([
		[4_661_224_676, '4.3 GB'],
		[500_000_000, '477 MB'],
		[0, ''],
		[undefined, '']
	])('size %s reads %j', (size, text) => expect(sizeText(size)).toBe(text));

	it('history: the latest non-error messages, six with the question, without it', () => {
		let n = 0;
		const id = () => `m${++n}`;
		const earlier = ['a', 'b', 'c', 'd'].map((text, i) =>
			chatMessage(i % 2 ? 'assistant' : 'user', text, id)
		);
		const errors = [
			chatMessage('assistant', 'boom', id, true),
			chatMessage('assistant', 'bang', id, true)
		];
		const question = chatMessage('user', 'and now?', id);
		expect(historyOf([...earlier, ...errors, question])).toEqual([
			{ role: 'user', content: 'a' },
			{ role: 'assistant', content: 'b' },
			{ role: 'user', content: 'c' },
			{ role: 'assistant', content: 'd' }
		]);
		const many = Array.from({ length: 9 }, (_, i) => chatMessage('user', `q${i}`, id));
		expect(historyOf(many).map((m) => m.content)).toEqual(['q3', 'q4', 'q5', 'q6', 'q7']);
	});
});

describe('against the stand-in model server', () => {
	let model: FakeModelServer;
	beforeAll(async () => {
		model = await startFakeModelServer();
	});
	afterAll(() => model.close());
	beforeEach(() => model.reset());

	function client(
		stored: Record<string, string> = {},
		options: { chatTimeout?: number; testTimeout?: number } = {}
	) {
		const storage = memoryStorage({ [URL_KEY]: model.url, ...stored });
		const warnings: string[] = [];
		const c = new ModelClient({
			storage,
			desktop: false,
			log: (m) => warnings.push(m),
			...options
		});
		return { c, storage, warnings };
	}

	it('a test lists the models and moves the status unknown → connecting → connected', async () => {
		const { c } = client();
		const seen: ModelStatus[] = [c.status];
		const test = c.testConnection();
		seen.push(c.status);
		await test;
		seen.push(c.status);
		expect(seen).toEqual(['unknown', 'connecting', 'connected']);
		expect(c.models).toEqual([
			{
				name: 'qwen3-coder:30b-a3b-q4_K_M',
				size: 18_556_701_248,
				modifiedAt: '2026-11-02T10:00:00Z'
			},
			{ name: 'llama3.1:8b', size: 4_661_224_676, modifiedAt: '2026-10-01T09:00:00Z' }
		]);
		expect(c.lastError).toBeNull();
	});

	it.each([
		['the default when it is installed', [DEFAULT_MODEL, 'b'], 'gone', DEFAULT_MODEL],
		['else the first listed', ['b', 'c'], 'gone', 'b'],
		['no change for an empty list', [], 'gone', 'gone'],
		['no change when the selected one is installed', ['b', 'gone'], 'gone', 'gone']
	])('a missing selected model is replaced: %s', async (_, names, selected, chosen) => {
		model.models = names.map((name) => ({ name, size: 1 }));
		const { c, storage, warnings } = client({ [MODEL_KEY]: selected });
		await c.testConnection();
		expect(c.model).toBe(chosen);
		expect(storage.data.get(MODEL_KEY)).toBe(chosen);
		expect(warnings.length).toBe(chosen === selected ? 0 : 1);
	});

	it('a failed test: disconnected, no models, the reason', async () => {
		model.tagsStatus = 503;
		const { c } = client();
		c.models = [{ name: 'old', size: 0, modifiedAt: '' }];
		await c.testConnection();
		expect([c.status, c.models, c.lastError]).toEqual(['disconnected', [], 'Server returned 503']);

		const gone = new ModelClient({
			storage: memoryStorage({ [URL_KEY]: 'http://127.0.0.1:9' }),
			desktop: false
		});
		await gone.testConnection();
		expect(gone.status).toBe('disconnected');
		expect(gone.lastError).toBeTruthy();
	});

	it('a test that gets no answer in time reads "Connection timed out"', async () => {
		// A listener that takes the connection and never answers.
		const { createServer } = await import('node:net');
		const silent = createServer(() => {});
		await new Promise<void>((resolve) => silent.listen(0, '127.0.0.1', resolve));
		const port = (silent.address() as { port: number }).port;
		const c = new ModelClient({
			storage: memoryStorage({ [URL_KEY]: `http://127.0.0.1:${port}` }),
			desktop: false,
			testTimeout: 200
		});
		await c.testConnection();
		expect([c.status, c.lastError]).toEqual(['disconnected', 'Connection timed out']);
		silent.close();
	});

	it('a chat sends the system prompt, the history and the question, and answers the reply', async () => {
		model.replies.set('What is this?', { kind: 'content', content: 'An email field.' });
		const { c } = client({ [MODEL_KEY]: 'llama3.1:8b' });
		const reply = await c.chat('SYSTEM', 'What is this?', [
			{ role: 'user', content: 'hi' },
			{ role: 'assistant', content: 'hello' }
		]);
		expect(reply).toBe('An email field.');
		expect(model.chats()).toEqual([
			{
				model: 'llama3.1:8b',
				messages: [
					{ role: 'system', content: 'SYSTEM' },
					{ role: 'user', content: 'hi' },
					{ role: 'assistant', content: 'hello' },
					{ role: 'user', content: 'What is this?' }
				],
				stream: false,
				options: { temperature: 0.7, num_predict: 512 }
			}
		]);
	});

	it.each([
		[
			'an error status',
			cannedReplies.failure,
			'Ollama returned 500: model "qwen3-coder" not found'
		],
		['an empty status body', { kind: 'status', status: 502 } as const, 'Ollama returned 502'],
		['no content', { kind: 'empty' } as const, 'Empty response from Ollama']
	])('a chat failure becomes the last error: %s', async (_, reply, message) => {
		model.fallback = reply;
		const { c } = client();
		await expect(c.chat('S', 'Q', [])).rejects.toThrow(message);
		expect(c.lastError).toBe(message);
	});

	it('a reply that never ends fails at the time limit; Stop cancels without an error', async () => {
		model.fallback = cannedReplies.never;
		const { c } = client({}, { chatTimeout: 300 });
		await expect(c.chat('S', 'Q', [])).rejects.toThrow('Request timed out (0s)');

		const slow = client({}, { chatTimeout: 60_000 }).c;
		const stop = new AbortController();
		const asked = slow.chat('S', 'Q', [], stop.signal);
		setTimeout(() => stop.abort(), 100);
		await expect(asked).rejects.toBeInstanceOf(ChatStopped);
		expect(slow.lastError).toBeNull();
		await expect.poll(() => model.abandoned).toBe(2);
	});
});
