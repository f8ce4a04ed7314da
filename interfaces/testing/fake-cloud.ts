/**
 * A stand-in for the cloud service's authentication endpoints (and, for pages served by the
 * service, its project list), speaking the contract the UI relies on. Tests change its
 * behaviour through `cloud.behaviour` and read what it was asked through `cloud.requests`.
 */
import type { ServerResponse } from 'node:http';
import type { ProjectRecord } from '../local-server';
import { sendJson, startTestServer, type TestRequest, type TestServer } from './http-server';

export interface FakeAccount {
	email: string;
	password: string;
	/** The user id exactly as the service answers it (a string, or a number for old accounts). */
	id: unknown;
	name?: string;
}

/** The cloud calls the synchroniser makes, each of which a test can make fail. */
export type CloudStep = 'list' | 'get' | 'create' | 'update' | 'sync' | 'upload';

/**
 * How a step fails: status 500, no answer at all (until the service closes or is reset), a
 * redirect to another address of the service, or a 200 whose body is not JSON.
 */
export type CloudFault = 'error' | 'timeout' | 'redirect' | 'malformed';

/** An image the blob store holds. */
export interface FakeBlob {
	url: string;
	filename: string;
	contentType: string;
	bytes: Buffer;
}

export interface FakeCloudBehaviour {
	/** Steps that fail, and how. */
	faults?: Partial<Record<CloudStep, CloudFault>>;
	/** Where a sign-in answer carries the token. */
	tokenIn: 'header' | 'body' | 'both' | 'none';
	/** When set, sign-in answers this instead of checking the credentials. */
	signInAnswer?: { status: number; body: unknown };
	/** When set, get-session answers this status (with a message body). */
	sessionStatus?: number;
	/** Milliseconds every answer is held back. */
	delay?: number;
	/** What /api/latest-version names; without it the answer carries no version. */
	latestVersion?: string;
}

export interface RecordedRequest {
	method: string;
	path: string;
	authorization?: string;
	body: unknown;
}

export interface FakeCloud {
	url: string;
	port: number;
	accounts: FakeAccount[];
	/** Session tokens the service accepts, with their user's id. */
	tokens: Map<string, unknown>;
	/**
	 * The signed-in user's cloud projects (also the web app's, for pages the service serves
	 * itself). Writes stamp `updated_at` with the service's clock.
	 */
	projects: ProjectRecord[];
	/** The images uploaded to the blob store, in order. */
	blobs: FakeBlob[];
	behaviour: FakeCloudBehaviour;
	requests: RecordedRequest[];
	/** Forgets every token, project and recorded request and restores the default behaviour. */
	reset(): void;
	close(): Promise<void>;
}

const cookieName = 'fake_session';

function bearer(request: TestRequest): string | undefined {
	const header = request.headers.authorization;
	return header?.startsWith('Bearer ') ? header.slice('Bearer '.length) : undefined;
}

function cookieToken(request: TestRequest): string | undefined {
	const cookies = request.headers.cookie ?? '';
	for (const part of cookies.split(';')) {
		const [name, ...value] = part.trim().split('=');
		if (name === cookieName) return value.join('=');
	}
	return undefined;
}

/** The file part named "file" of a multipart/form-data body. */
function multipartFile(
	request: TestRequest
): { filename: string; contentType: string; bytes: Buffer } | null {
	const boundary = /boundary=(?:"([^"]+)"|([^;]+))/.exec(request.headers['content-type'] ?? '');
	if (!boundary) return null;
	const delimiter = Buffer.from(`--${boundary[1] ?? boundary[2]}`);
	const raw = request.raw;
	let start = raw.indexOf(delimiter);
	while (start !== -1) {
		const next = raw.indexOf(delimiter, start + delimiter.length);
		if (next === -1) break;
		const part = raw.subarray(start + delimiter.length + 2, next - 2);
		const split = part.indexOf('\r\n\r\n');
		if (split !== -1) {
			const head = part.subarray(0, split).toString('utf8');
			if (/name="file"/.test(head)) {
				return {
					filename: /filename="([^"]*)"/.exec(head)?.[1] ?? '',
					contentType: /content-type:\s*([^\r\n]+)/i.exec(head)?.[1] ?? '',
					bytes: Buffer.from(part.subarray(split + 4))
				};
			}
		}
		start = next;
	}
	return null;
}

type Entity = { id?: unknown; [field: string]: unknown };

/** Entities by id with the changed ones put in (replacing) and the deleted ones taken out. */
function applyEntities(list: unknown, changed: unknown, deleted: unknown): Entity[] {
	const current = (Array.isArray(list) ? list : []) as Entity[];
	const gone = new Set(Array.isArray(deleted) ? deleted : []);
	const next = current.filter((entity) => !gone.has(entity.id));
	for (const entity of (Array.isArray(changed) ? changed : []) as Entity[]) {
		const at = next.findIndex((existing) => existing.id === entity.id);
		if (at === -1) next.push(entity);
		else next[at] = entity;
	}
	return next;
}

export async function startFakeCloud(
	options: { port?: number; accounts?: FakeAccount[] } = {}
): Promise<FakeCloud> {
	let issued = 0;
	const heldAnswers = new Set<ServerResponse>();
	const cloud: Omit<FakeCloud, 'url' | 'port' | 'close'> = {
		accounts: [...(options.accounts ?? [])],
		tokens: new Map(),
		projects: [],
		blobs: [],
		behaviour: { tokenIn: 'header' },
		requests: [],
		reset() {
			for (const held of heldAnswers) held.destroy();
			heldAnswers.clear();
			cloud.accounts = [...(options.accounts ?? [])];
			cloud.tokens.clear();
			cloud.projects = [];
			cloud.blobs = [];
			cloud.behaviour = { tokenIn: 'header' };
			cloud.requests = [];
		}
	};

	const userOf = (token: string | undefined) =>
		token === undefined || !cloud.tokens.has(token)
			? undefined
			: cloud.accounts.find((account) => account.id === cloud.tokens.get(token));

	function cors(request: TestRequest, response: ServerResponse) {
		const origin = request.headers.origin;
		if (!origin) return;
		response.setHeader('Access-Control-Allow-Origin', origin);
		response.setHeader('Access-Control-Allow-Credentials', 'true');
		response.setHeader('Access-Control-Allow-Headers', 'Content-Type, Authorization');
		response.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, DELETE');
		response.setHeader('Access-Control-Expose-Headers', 'set-auth-token');
		response.setHeader('Vary', 'Origin');
	}

	function startSession(response: ServerResponse, account: FakeAccount, tokenIn: string) {
		const token = `token-${++issued}-${Math.random().toString(36).slice(2)}`;
		cloud.tokens.set(token, account.id);
		const headers: Record<string, string> = {
			'Set-Cookie': `${cookieName}=${token}; Path=/; HttpOnly; SameSite=Lax`
		};
		if (tokenIn === 'header' || tokenIn === 'both') headers['set-auth-token'] = token;
		const body: Record<string, unknown> = {
			redirect: false,
			user: { id: account.id, email: account.email, name: account.name ?? account.email }
		};
		if (tokenIn === 'body' || tokenIn === 'both') body.token = token;
		sendJson(response, 200, body, headers);
	}

	/** Answers a step the way its fault says; false when the step has no fault. */
	function faulted(step: CloudStep, response: ServerResponse): boolean {
		switch (cloud.behaviour.faults?.[step]) {
			case 'error':
				sendJson(response, 500, { message: 'Internal error' });
				return true;
			case 'timeout':
				heldAnswers.add(response);
				response.once('close', () => heldAnswers.delete(response));
				return true;
			case 'redirect':
				response.writeHead(302, { Location: `${server.url}/moved` }).end();
				return true;
			case 'malformed':
				response.writeHead(200, { 'Content-Type': 'application/json' }).end('{"id": "oops", ');
				return true;
			default:
				return false;
		}
	}

	const server: TestServer = await startTestServer(async (request, response) => {
		const { method, path, body } = request;
		cors(request, response);
		if (method === 'OPTIONS') {
			response.writeHead(204).end();
			return;
		}
		cloud.requests.push({ method, path, authorization: request.headers.authorization, body });
		if (cloud.behaviour.delay) await new Promise((r) => setTimeout(r, cloud.behaviour.delay));
		const input = (body ?? {}) as Record<string, unknown>;

		if (method === 'GET' && path === '/api/auth/get-session') {
			if (cloud.behaviour.sessionStatus) {
				sendJson(response, cloud.behaviour.sessionStatus, { message: 'Session check failed' });
				return;
			}
			const account = userOf(bearer(request) ?? cookieToken(request));
			sendJson(
				response,
				200,
				account
					? {
							session: { userId: account.id },
							user: { id: account.id, email: account.email, name: account.name }
						}
					: null
			);
			return;
		}
		if (method === 'POST' && path === '/api/auth/sign-in/email') {
			if (cloud.behaviour.signInAnswer) {
				const { status, body: answer } = cloud.behaviour.signInAnswer;
				if (typeof answer === 'string') {
					response.writeHead(status, { 'Content-Type': 'text/plain' }).end(answer);
				} else sendJson(response, status, answer);
				return;
			}
			const account = cloud.accounts.find(
				(a) => a.email === input.email && a.password === input.password
			);
			if (!account) {
				sendJson(response, 401, {
					code: 'INVALID_EMAIL_OR_PASSWORD',
					message: 'Invalid email or password'
				});
				return;
			}
			startSession(response, account, cloud.behaviour.tokenIn);
			return;
		}
		if (method === 'POST' && path === '/api/auth/sign-up/email') {
			if (cloud.accounts.some((a) => a.email === input.email)) {
				sendJson(response, 422, { message: 'User already exists' });
				return;
			}
			const account = {
				email: String(input.email),
				password: String(input.password),
				name: String(input.name),
				id: `user-${cloud.accounts.length + 1}`
			};
			cloud.accounts.push(account);
			startSession(response, account, cloud.behaviour.tokenIn);
			return;
		}
		if (method === 'POST' && path === '/api/blob/upload') {
			if (!userOf(bearer(request) ?? cookieToken(request))) {
				sendJson(response, 401, { message: 'Unauthorized' });
				return;
			}
			if (faulted('upload', response)) return;
			const file = multipartFile(request);
			if (!file) {
				sendJson(response, 400, { message: 'A multipart field "file" is required' });
				return;
			}
			const url = `${server.url}/blobs/${cloud.blobs.length + 1}/${encodeURIComponent(file.filename)}`;
			cloud.blobs.push({ url, ...file });
			sendJson(response, 200, { url });
			return;
		}
		if (method === 'GET' && path.startsWith('/blobs/')) {
			const blob = cloud.blobs.find((b) => new URL(b.url).pathname === path);
			if (!blob) {
				sendJson(response, 404, { message: 'Not found' });
				return;
			}
			response.writeHead(200, { 'Content-Type': blob.contentType || 'application/octet-stream' });
			response.end(blob.bytes);
			return;
		}
		if (method === 'GET' && path === '/moved') {
			sendJson(response, 200, []);
			return;
		}
		if (method === 'GET' && path === '/api/latest-version') {
			const { latestVersion } = cloud.behaviour;
			sendJson(response, 200, latestVersion === undefined ? {} : { version: latestVersion });
			return;
		}
		if (method === 'POST' && path === '/api/auth/sign-in/social') {
			const callback = encodeURIComponent(String(input.callbackURL ?? '/'));
			sendJson(response, 200, {
				redirect: true,
				url: `${server.url}/oauth/${String(input.provider)}?callbackURL=${callback}`
			});
			return;
		}
		if (method === 'GET' && path.startsWith('/oauth/')) {
			response.writeHead(200, { 'Content-Type': 'text/html' });
			response.end(`<h1>Sign in with ${path.slice('/oauth/'.length)}</h1>`);
			return;
		}
		if (method === 'POST' && path === '/api/auth/sign-out') {
			const token = bearer(request) ?? cookieToken(request);
			if (token) cloud.tokens.delete(token);
			sendJson(
				response,
				200,
				{ success: true },
				{
					'Set-Cookie': `${cookieName}=; Path=/; Max-Age=0`
				}
			);
			return;
		}
		if (path === '/api/projects' || path.startsWith('/api/projects/')) {
			if (!userOf(bearer(request) ?? cookieToken(request))) {
				sendJson(response, 401, { message: 'Unauthorized' });
				return;
			}
			const step: CloudStep | null =
				path === '/api/projects'
					? method === 'GET'
						? 'list'
						: method === 'POST'
							? 'create'
							: null
					: path.endsWith('/sync') && method === 'POST'
						? 'sync'
						: method === 'GET'
							? 'get'
							: method === 'PUT'
								? 'update'
								: null;
			if (step && faulted(step, response)) return;
			if (method === 'GET' && path === '/api/projects') {
				sendJson(response, 200, cloud.projects);
				return;
			}
			if (method === 'POST' && path === '/api/projects') {
				const id = typeof input.id === 'string' ? input.id : `cloud-${cloud.projects.length + 1}`;
				if (cloud.projects.some((p) => p.id === id)) {
					sendJson(response, 409, { message: 'A project with this id exists' });
					return;
				}
				const now = new Date().toISOString();
				const project: ProjectRecord = {
					id,
					name: String(input.name ?? ''),
					canvas_state: input.canvas_state,
					created_at: now,
					updated_at: now
				};
				cloud.projects.push(project);
				sendJson(response, 201, project);
				return;
			}
			const rest = path.slice('/api/projects/'.length);
			if (method === 'POST' && rest.endsWith('/sync')) {
				const id = decodeURIComponent(rest.slice(0, -'/sync'.length));
				const project = cloud.projects.find((p) => p.id === id);
				if (!project) {
					sendJson(response, 404, { message: 'Project not found' });
					return;
				}
				const state = (
					typeof project.canvas_state === 'string'
						? JSON.parse(project.canvas_state)
						: (project.canvas_state ?? {})
				) as Record<string, unknown>;
				project.canvas_state = {
					...state,
					nodes: applyEntities(state.nodes, input.nodes, input.deletedNodes),
					edges: applyEntities(state.edges, input.edges, input.deletedEdges),
					screens: applyEntities(state.screens, input.screens, input.deletedScreens)
				};
				project.updated_at = new Date().toISOString();
				const count = (value: unknown) => (Array.isArray(value) ? value.length : 0);
				sendJson(response, 200, {
					synced: {
						nodes: count(input.nodes),
						edges: count(input.edges),
						deletedNodes: count(input.deletedNodes),
						deletedEdges: count(input.deletedEdges)
					}
				});
				return;
			}
			const id = decodeURIComponent(rest);
			if (method === 'GET') {
				const project = cloud.projects.find((p) => p.id === id);
				if (project) sendJson(response, 200, project);
				else sendJson(response, 404, { message: 'Project not found' });
				return;
			}
			if (method === 'PUT') {
				const project = cloud.projects.find((p) => p.id === id);
				if (!project) {
					sendJson(response, 404, { message: 'Project not found' });
					return;
				}
				if (typeof input.name === 'string') project.name = input.name;
				if (input.canvas_state !== undefined) project.canvas_state = input.canvas_state;
				project.updated_at = new Date().toISOString();
				sendJson(response, 200, project);
				return;
			}
			if (method === 'DELETE') {
				const before = cloud.projects.length;
				cloud.projects = cloud.projects.filter((p) => p.id !== id);
				sendJson(response, before === cloud.projects.length ? 404 : 200, { success: true });
				return;
			}
		}
		sendJson(response, 404, { message: 'Not found' });
	}, options.port ?? 0);

	return Object.assign(cloud, { url: server.url, port: server.port, close: server.close });
}
