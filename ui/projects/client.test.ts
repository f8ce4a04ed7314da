import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { ServerResponse } from 'node:http';
import { testEngine } from '$engine/testing';
import { startDesktopServer, type DesktopServer } from '$interfaces/testing/desktop-server';
import {
	sendJson,
	startTestServer,
	type TestRequest,
	type TestServer
} from '$interfaces/testing/http-server';
import { ServerError } from '$interfaces/local-server';
import type { DiagramDocument } from '$interfaces/diagram';
import { createProjectClient, ProjectConflict } from './client';

/** What the fake local server does with the next requests; `hang` never answers. */
type Reply = { status: number; body?: unknown } | 'hang';

let server: TestServer;
let reply: Reply;
let seen: TestRequest[];
const hanging: ServerResponse[] = [];

beforeAll(async () => {
	server = await startTestServer((request, response) => {
		seen.push(request);
		if (reply === 'hang') {
			hanging.push(response);
			return;
		}
		const { status, body } = reply;
		if (typeof body === 'string') response.writeHead(status).end(body);
		else sendJson(response, status, body);
	});
});
afterAll(() => server.close());
afterEach(() => {
	for (const response of hanging.splice(0)) response.destroy();
	vi.useRealTimers();
});

/** A reading that takes the stored document as it is. */
const asRead = (document: DiagramDocument) => ({ document, repaired: 0, setAside: [] });

function client(timeoutMs?: number) {
	seen = [];
	const engine = testEngine();
	return createProjectClient({
		base: server.url,
		read: (document) => engine.readDocument(document),
		timeoutMs
	});
}

const legacyDocument = {
	nodes: [{ id: 'dp', type: 'datapoint', position: { x: 0, y: 0 }, data: { label: 'Email' } }],
	edges: [],
	subCanvases: [{ id: 's1', name: 'Sign up' }]
};
const record = {
	id: 'p 1/2',
	name: 'Shop',
	created_at: '2026-01-01T00:00:00.000Z',
	updated_at: '2026-01-02T00:00:00.000Z',
	dirty: 1,
	last_synced_at: null
};

describe('reads', () => {
	it('opens a project whose diagram arrives as text exactly like one that arrives as an object', async () => {
		// Each read gets a fresh engine, so both make the same new ids.
		reply = { status: 200, body: { ...record, canvas_state: legacyDocument } };
		const fromObject = await client().getProject(record.id);
		reply = { status: 200, body: { ...record, canvas_state: JSON.stringify(legacyDocument) } };
		const fromText = await client().getProject(record.id);

		expect(fromText).toEqual(fromObject);
		// Normalised by the engine: the legacy screen became a screen and a screen node.
		expect(fromText.canvas_state.screens?.map((s) => s.name)).toEqual(['Sign up']);
		expect(fromText.canvas_state.nodes.map((n) => n.type)).toEqual(['datapoint', 'screen']);
		expect(fromText).toMatchObject({ id: record.id, name: 'Shop', dirty: 1 });
		// The opaque id names exactly one path.
		expect(seen.map((r) => r.path)).toEqual(['/api/projects/p%201%2F2']);
	});

	it('opens a project with damaged records: mended ones in the diagram, the rest set aside', async () => {
		const unusable = { label: 'no id' };
		reply = {
			status: 200,
			body: {
				...record,
				canvas_state: {
					nodes: [{ id: 'n', position: { x: 1, y: 2 } }, unusable],
					edges: []
				}
			}
		};
		const opened = await client().getProject(record.id);
		expect(opened.canvas_state.nodes).toEqual([
			{ id: 'n', type: 'datapoint', position: { x: 1, y: 2 } }
		]);
		expect(opened.reading).toEqual({
			repaired: 1,
			setAside: [{ list: 'nodes', index: 1, reason: 'nodes[1].id is missing', record: unusable }]
		});
	});

	it('opens a project without a diagram as an empty one', async () => {
		reply = { status: 200, body: { ...record, canvas_state: null } };
		const opened = await client().getProject('x');
		expect(opened.canvas_state.nodes).toEqual([]);
		expect(opened.canvas_state.edges).toEqual([]);
	});

	it('lists projects in server order', async () => {
		const list = [record, { ...record, id: 'b', name: 'Second' }];
		reply = { status: 200, body: list };
		expect(await client().listProjects()).toEqual(list);
		expect(seen[0]).toMatchObject({ method: 'GET', path: '/api/projects' });
	});

	it.each([
		{ op: 'list', status: 500, message: 'Failed to fetch projects' },
		{ op: 'list', status: 404, message: 'Failed to fetch projects' },
		{ op: 'get', status: 404, message: 'Project not found' },
		{ op: 'get', status: 500, message: 'Failed to fetch project' },
		{ op: 'get', status: 403, message: 'Failed to fetch project' }
	])(
		'$op answered $status without an error answer fails with "$message"',
		async ({ op, status, message }) => {
			reply = { status, body: { message: 'not an error answer' } };
			const c = client();
			await expect(op === 'list' ? c.listProjects() : c.getProject('x')).rejects.toMatchObject({
				message,
				status,
				code: null
			});
		}
	);

	it.each([
		{ op: 'list', message: 'Request timed out fetching projects' },
		{ op: 'get', message: 'Request timed out loading project' }
	])('$op gives up after exactly 10 seconds with "$message"', async ({ op, message }) => {
		vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
		reply = 'hang';
		const c = client();
		const outcome = (op === 'list' ? c.listProjects() : c.getProject('x')).then(
			() => 'answered',
			(error: Error) => error.message
		);
		// Real time passes while the request travels; only the client's timer is faked.
		while (hanging.length === 0) await new Promise((resolve) => setImmediate(resolve));
		await vi.advanceTimersByTimeAsync(9_990);
		expect(await Promise.race([outcome, Promise.resolve('pending')])).toBe('pending');
		await vi.advanceTimersByTimeAsync(20);
		expect(await outcome).toBe(message);
	});

	it('does not turn other transport failures into a timeout', async () => {
		const c = client(5_000);
		reply = { status: 200, body: 'not json' };
		await expect(c.listProjects()).rejects.toThrow(SyntaxError);
		reply = { status: 200, body: { ...record, canvas_state: '{"nodes": [' } };
		await expect(c.getProject('x')).rejects.toThrow(SyntaxError);

		const closed = await startTestServer(() => {});
		await closed.close();
		const offline = createProjectClient({ base: closed.url, read: asRead });
		const failure = await offline.listProjects().catch((e: Error) => e);
		expect(failure).toBeInstanceOf(Error);
		expect(failure).not.toHaveProperty('message', 'Request timed out fetching projects');
	});

	it('clears the timer once the answer is read', async () => {
		reply = { status: 200, body: [] };
		const c = client(100);
		expect(await c.listProjects()).toEqual([]);
		await new Promise((r) => setTimeout(r, 150));
		// A second, slower read still gets its own full time.
		expect(await c.listProjects()).toEqual([]);
	});
});

describe('writes', () => {
	it('creates, updates and deletes with JSON bodies', async () => {
		const c = client();
		reply = { status: 201, body: { ...record, id: 'new-id' } };
		const created = await c.createProject('Untitled Project', { nodes: [], edges: [] });
		expect(created.id).toBe('new-id');

		reply = { status: 200, body: { ...record, updated_at: '2026-02-01T00:00:00.000Z' } };
		const updated = await c.updateProject('new-id', {
			name: 'Renamed',
			canvas_state: { nodes: [] }
		});
		expect(updated.updated_at).toBe('2026-02-01T00:00:00.000Z');

		reply = { status: 204 };
		await expect(c.deleteProject('new-id')).resolves.toBeUndefined();

		expect(seen.map((r) => [r.method, r.path, r.body])).toEqual([
			[
				'POST',
				'/api/projects',
				{ name: 'Untitled Project', canvas_state: { nodes: [], edges: [] } }
			],
			['PUT', '/api/projects/new-id', { name: 'Renamed', canvas_state: { nodes: [] } }],
			['DELETE', '/api/projects/new-id', undefined]
		]);
		expect(seen[0]?.headers['content-type']).toBe('application/json');
		expect(seen[1]?.headers['content-type']).toBe('application/json');
	});

	it.each([
		{ op: 'create', status: 500, message: 'Failed to create project' },
		{ op: 'create', status: 400, message: 'Failed to create project' },
		{ op: 'update', status: 404, message: 'Project not found' },
		{ op: 'update', status: 500, message: 'Failed to update project' },
		{ op: 'delete', status: 404, message: 'Project not found' },
		{ op: 'delete', status: 500, message: 'Failed to delete project' }
	])(
		'$op answered $status without an error answer fails with "$message"',
		async ({ op, status, message }) => {
			reply = { status, body: { message: 'server detail' } };
			const c = client();
			const call =
				op === 'create'
					? c.createProject('n', {})
					: op === 'update'
						? c.updateProject('x', { name: 'n' })
						: c.deleteProject('x');
			await expect(call).rejects.toMatchObject({ message, status, code: null });
		}
	);
});

describe("the server's own messages", () => {
	it.each([
		{ op: 'list', status: 503, code: 'busy', error: 'The database is busy; try again' },
		{ op: 'get', status: 500, code: 'storage', error: 'The database failed: disk I/O error' },
		{
			op: 'create',
			status: 507,
			code: 'storage-full',
			error: 'The disk is full; nothing was changed'
		},
		{
			op: 'update',
			status: 507,
			code: 'storage-full',
			error: 'The disk is full; nothing was changed'
		},
		{ op: 'delete', status: 404, code: 'not-found', error: 'No such project here' }
	])('$op shows "$error" when the server answers it', async ({ op, status, code, error }) => {
		reply = { status, body: { error, code } };
		const c = client();
		const call =
			op === 'list'
				? c.listProjects()
				: op === 'get'
					? c.getProject('x')
					: op === 'create'
						? c.createProject('n', {})
						: op === 'update'
							? c.updateProject('x', { name: 'n' })
							: c.deleteProject('x');
		const failure: unknown = await call.catch((e: unknown) => e);
		expect(failure).toBeInstanceOf(ServerError);
		expect(failure).toMatchObject({ message: error, status, code });
	});

	it.each([
		{
			name: 'another code',
			body: { error: 'Locked elsewhere', code: 'locked' },
			message: 'Locked elsewhere',
			code: 'locked'
		},
		{
			name: 'no stored project',
			body: { error: 'Changed elsewhere', code: 'conflict' },
			message: 'Changed elsewhere',
			code: 'conflict'
		},
		{
			name: 'a stored document that is no JSON',
			body: {
				error: 'Changed elsewhere',
				code: 'conflict',
				project: { ...record, canvas_state: '{nodes' }
			},
			message: 'Changed elsewhere',
			code: 'conflict'
		}
	])(
		'a 409 with $name is an ordinary failure with its message',
		async ({ body, message, code }) => {
			reply = { status: 409, body };
			const failure = await client()
				.updateProject('x', { name: 'n', expected_updated_at: '2026-01-01T00:00:00.000Z' })
				.catch((e: unknown) => e);
			expect(failure).toBeInstanceOf(ServerError);
			expect(failure).not.toBeInstanceOf(ProjectConflict);
			expect(failure).toMatchObject({ message, status: 409, code });
		}
	);

	it.each([
		{ name: 'a body that is not JSON', body: 'Internal Server Error' },
		{ name: 'an empty error text', body: { error: '  ', code: 'x' } },
		{ name: 'an error that is not text', body: { error: { nested: true } } }
	])('keeps the fixed text for $name', async ({ body }) => {
		reply = { status: 500, body };
		const failure = await client()
			.updateProject('x', { name: 'n' })
			.catch((e: unknown) => e);
		expect(failure).toMatchObject({ message: 'Failed to update project', status: 500, code: null });
	});
});

describe('against the real local server', () => {
	let real: DesktopServer;
	beforeAll(async () => {
		real = await startDesktopServer();
	});
	afterAll(() => real.stop());

	const realClient = () => createProjectClient({ base: real.url, read: asRead });

	it("a refused update shows the server's own message and changes nothing", async () => {
		const project = await real.createProject('Shop');
		const failure = await realClient()
			// A caller outside TypeScript's reach.
			.updateProject(project.id, { name: 42 as unknown as string })
			.catch((e: unknown) => e);
		expect(failure).toBeInstanceOf(ServerError);
		expect(failure).toMatchObject({
			message: 'name must be a string, not a number',
			status: 400,
			code: 'bad-request'
		});
		expect((await real.project(project.id)).name).toBe('Shop');
	});

	it('a write over a version that is no longer stored is refused with the stored project, opened', async () => {
		const engine = testEngine();
		const c = createProjectClient({
			base: real.url,
			read: (document) => engine.readDocument(document)
		});
		const project = await real.createProject('Shop', legacyDocument);
		const stale = '2000-01-01T00:00:00.000Z';
		const failure = await c
			.updateProject(project.id, { name: 'Mine', expected_updated_at: stale })
			.catch((e: unknown) => e);
		expect(failure).toBeInstanceOf(ProjectConflict);
		const conflict = failure as ProjectConflict;
		expect(conflict).toMatchObject({ status: 409, code: 'conflict' });
		expect(conflict.message).toMatch(/nothing was saved/);
		expect(conflict.project).toMatchObject({ id: project.id, name: 'Shop' });
		expect(conflict.project.updated_at).toBe(project.updated_at);
		// Read as an opened project is: the legacy screens list became `screens`.
		expect(conflict.project.canvas_state.screens?.map((s) => s.id)).toEqual(['s1']);
		expect((await real.project(project.id)).name).toBe('Shop');

		// Over the stored version the write goes through; its answer is read the same way.
		const saved = await c.updateProject(project.id, {
			name: 'Mine',
			expected_updated_at: project.updated_at
		});
		expect(saved.name).toBe('Mine');
		expect((saved.canvas_state as { screens?: unknown[] }).screens).toHaveLength(1);
	});

	it("a refused create shows the server's own message", async () => {
		const failure = await realClient()
			.createProject('Shop', 5)
			.catch((e: unknown) => e);
		expect(failure).toMatchObject({
			message:
				'canvas_state must be a diagram document (an object, or JSON text of one), not a number',
			status: 400,
			code: 'bad-request'
		});
	});

	it.each(['get', 'update', 'delete'])(
		'%s of a project it does not know: "Project not found"',
		async (op) => {
			const c = realClient();
			const call =
				op === 'get'
					? c.getProject('nobody')
					: op === 'update'
						? c.updateProject('nobody', { name: 'n' })
						: c.deleteProject('nobody');
			await expect(call).rejects.toMatchObject({
				message: 'Project not found',
				status: 404,
				code: 'not-found'
			});
		}
	);
});
