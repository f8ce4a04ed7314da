/**
 * A stand-in for the model server the AI chats talk to, speaking the part of its contract the
 * UI relies on (GET /api/tags, POST /api/chat, never streamed). Tests choose each chat answer
 * by the question asked (the last user message) through `replies`, or set `fallback`; they
 * read what was asked through `requests`.
 */
import type { ServerResponse } from 'node:http';
import type { ChatRequestBody, ModelServerModel } from '../model-server';
import { sendJson, startTestServer, type TestServer } from './http-server';

export type ModelReply =
	/** A complete chat answer whose message holds `content`, after `delayMs`. */
	| { kind: 'content'; content: string; delayMs?: number }
	/** A failure status with a text body. */
	| { kind: 'status'; status: number; body?: string }
	/** An answer with no message content. */
	| { kind: 'empty' }
	/** Headers never come: the request stays open until the caller gives up. */
	| { kind: 'hang' };

export interface ModelServerRequest {
	method: string;
	path: string;
	body: unknown;
}

export interface FakeModelServer {
	url: string;
	port: number;
	models: ModelServerModel[];
	/** Failure status of GET /api/tags, when set. */
	tagsStatus?: number;
	/** Chat answers by the question (the last user message), exactly. */
	replies: Map<string, ModelReply>;
	/** The answer to every other question. */
	fallback: ModelReply;
	requests: ModelServerRequest[];
	/** Chat requests whose caller went away before the answer. */
	abandoned: number;
	/** The chat requests' bodies. */
	chats(): ChatRequestBody[];
	reset(): void;
	close(): Promise<void>;
}

export const defaultModels: ModelServerModel[] = [
	{ name: 'qwen3-coder:30b-a3b-q4_K_M', size: 18_556_701_248, modified_at: '2026-11-02T10:00:00Z' },
	{ name: 'llama3.1:8b', size: 4_661_224_676, modified_at: '2026-10-01T09:00:00Z' }
];

/** Replies a model gives, for tests to script with. */
export const cannedReplies = {
	/** Prose, a block of nodes and edges, and a closing line. */
	authFlow: {
		kind: 'content',
		content: [
			'I will model a **user authentication flow**: a login form captures the email and password, and `Check Credentials` compares them with the Users table.',
			'<actions>',
			JSON.stringify(
				[
					{
						type: 'create_node',
						nodeType: 'table',
						label: 'Users',
						data: {
							sourceType: 'database',
							columns: [
								{ name: 'email', type: 'string' },
								{ name: 'password_hash', type: 'string' }
							]
						}
					},
					{ type: 'create_node', nodeType: 'component', label: 'Login Form' },
					{
						type: 'create_node',
						nodeType: 'datapoint',
						label: 'Email',
						data: { type: 'string', source: 'captured' }
					},
					{
						type: 'create_node',
						nodeType: 'datapoint',
						label: 'Password',
						data: { type: 'string', source: 'captured' }
					},
					{ type: 'create_edge', source: 'Login Form', target: 'Email' },
					{ type: 'create_edge', source: 'Login Form', target: 'Password' }
				],
				null,
				2
			),
			'</actions>',
			'The form now captures both fields.'
		].join('\n')
	},
	/** An answer without any action. */
	proseOnly: {
		kind: 'content',
		content: 'A login flow usually starts with a form that captures an email.'
	},
	/** An actions block that is not JSON. */
	malformedBlock: {
		kind: 'content',
		content:
			'Adding a node.\n<actions>\n[{"type": "create_node", "nodeType": "datapoint", "label": "Broken",]\n</actions>'
	},
	/** A transform that nothing feeds and that feeds nothing. */
	lonelyTransform: {
		kind: 'content',
		content:
			'Adding the total.\n<actions>[{"type": "create_node", "nodeType": "transform", "label": "Order Total"}]</actions>'
	},
	/** The answer after a while. */
	slow: (delayMs: number, content = 'Sorry for the wait.'): ModelReply => ({
		kind: 'content',
		content,
		delayMs
	}),
	/** A server failure. */
	failure: { kind: 'status', status: 500, body: 'model "qwen3-coder" not found' },
	/** An answer that never ends. */
	never: { kind: 'hang' }
} satisfies Record<string, ModelReply | ((...args: never[]) => ModelReply)>;

function lastQuestion(body: unknown): string {
	const messages = (body as Partial<ChatRequestBody> | undefined)?.messages;
	if (!Array.isArray(messages)) return '';
	const question = messages.findLast((message) => message?.role === 'user');
	return String(question?.content ?? '');
}

export async function startFakeModelServer(port = 0): Promise<FakeModelServer> {
	const answer = (
		reply: ModelReply,
		response: ServerResponse,
		model: string,
		gone: () => boolean
	) => {
		switch (reply.kind) {
			case 'hang':
				return;
			case 'status':
				response.writeHead(reply.status, { 'Content-Type': 'text/plain' });
				response.end(reply.body ?? '');
				return;
			case 'empty':
				sendJson(response, 200, { model, message: { role: 'assistant', content: '' }, done: true });
				return;
			case 'content': {
				const send = () => {
					if (gone()) return;
					sendJson(response, 200, {
						model,
						created_at: new Date().toISOString(),
						message: { role: 'assistant', content: reply.content },
						done: true
					});
				};
				if (reply.delayMs) setTimeout(send, reply.delayMs);
				else send();
			}
		}
	};

	const state: FakeModelServer = {
		url: '',
		port: 0,
		models: [...defaultModels],
		replies: new Map(),
		fallback: cannedReplies.proseOnly,
		requests: [],
		abandoned: 0,
		chats: () =>
			state.requests.filter((r) => r.path === '/api/chat').map((r) => r.body as ChatRequestBody),
		reset() {
			state.models = [...defaultModels];
			state.tagsStatus = undefined;
			state.replies = new Map();
			state.fallback = cannedReplies.proseOnly;
			state.requests = [];
			state.abandoned = 0;
		},
		close: () => server.close()
	};
	const server: TestServer = await startTestServer((request, response) => {
		state.requests.push({ method: request.method, path: request.path, body: request.body });
		if (request.method === 'GET' && request.path === '/api/tags') {
			if (state.tagsStatus) return sendJson(response, state.tagsStatus, { error: 'unavailable' });
			return sendJson(response, 200, { models: state.models });
		}
		if (request.method === 'POST' && request.path === '/api/chat') {
			let gone = false;
			response.on('close', () => {
				if (!response.writableFinished) {
					gone = true;
					state.abandoned += 1;
				}
			});
			const body = request.body as Partial<ChatRequestBody> | undefined;
			const reply = state.replies.get(lastQuestion(body)) ?? state.fallback;
			return answer(reply, response, String(body?.model ?? ''), () => gone);
		}
		sendJson(response, 404, { error: `no route ${request.method} ${request.path}` });
	}, port);
	state.url = server.url;
	state.port = server.port;
	return state;
}
