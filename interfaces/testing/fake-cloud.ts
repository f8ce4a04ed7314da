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

export interface FakeCloudBehaviour {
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
	/** The web app's projects (for pages the service serves itself). */
	projects: ProjectRecord[];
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

export async function startFakeCloud(
	options: { port?: number; accounts?: FakeAccount[] } = {}
): Promise<FakeCloud> {
	let issued = 0;
	const cloud: Omit<FakeCloud, 'url' | 'port' | 'close'> = {
		accounts: [...(options.accounts ?? [])],
		tokens: new Map(),
		projects: [],
		behaviour: { tokenIn: 'header' },
		requests: [],
		reset() {
			cloud.accounts = [...(options.accounts ?? [])];
			cloud.tokens.clear();
			cloud.projects = [];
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
			if (method === 'GET' && path === '/api/projects') {
				sendJson(response, 200, cloud.projects);
				return;
			}
			const id = decodeURIComponent(path.slice('/api/projects/'.length));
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
