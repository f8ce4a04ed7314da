// The local server as a browser meets it: CORS preflights for JSON writes, a server-sent
// event stream, an uploaded image drawn by an <img>, all from the UI's origin; and nothing
// for a page of another origin. The server runs on a free port with a data folder of its own.
import { expect, test } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('..', import.meta.url));
const shots = fileURLToPath(new URL('../build/e2e-results/', import.meta.url));
// A 2 x 2 red PNG.
const png =
	'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4z8AARAwQCgAf7gP9i18U1AAAAABJRU5ErkJggg==';

let server: ChildProcess;
let base = '';
let data = '';

test.beforeAll(async () => {
	data = mkdtempSync(join(tmpdir(), 'pelorant-e2e-server-'));
	server = spawn(`${root}build/native/server/desktop-server`, ['--port', '0'], {
		env: {
			...process.env,
			PELORANT_DATA_DIR: data,
			PELORANT_ALLOWED_ORIGINS: 'http://127.0.0.1:4173'
		},
		stdio: ['ignore', 'pipe', 'inherit']
	});
	const port = await new Promise<number>((resolve, reject) => {
		let out = '';
		server.stdout?.on('data', (chunk) => {
			out += chunk;
			const match = /listening on http:\/\/localhost:(\d+)/.exec(out);
			if (match) resolve(Number(match[1]));
		});
		server.on('exit', (code) => reject(new Error(`desktop-server exited (${code})`)));
	});
	base = `http://localhost:${port}`;
});

test.afterAll(async () => {
	server.kill('SIGTERM');
	await new Promise((resolve) => server.once('exit', resolve));
	rmSync(data, { recursive: true, force: true });
});

// Requests from the test itself, as another program on this machine would make them.
async function local(method: string, path: string, body?: unknown) {
	const response = await fetch(`${base}${path}`, {
		method,
		headers: { 'Content-Type': 'application/json' },
		body: body === undefined ? undefined : JSON.stringify(body)
	});
	return { status: response.status, json: await response.json() };
}

test('the UI origin saves, follows and shows a project on the local server', async ({ page }) => {
	await page.goto('/');
	const id = await page.evaluate(async (base) => {
		const json = { 'Content-Type': 'application/json' };
		const created = await fetch(`${base}/api/projects`, {
			method: 'POST',
			headers: json,
			body: JSON.stringify({ name: 'From the browser', canvas_state: { nodes: [], edges: [] } })
		});
		const { id } = await created.json();
		const saved = await fetch(`${base}/api/projects/${id}`, {
			method: 'PUT',
			headers: json,
			body: JSON.stringify({
				name: 'Saved',
				canvas_state: { nodes: [{ id: 'a', type: 'datapoint' }] }
			})
		});
		if (!saved.ok) throw new Error(`save answered ${saved.status}`);
		const events: { type: string; entityId?: string; timestamp?: string }[] = [];
		const stream = new EventSource(`${base}/api/projects/${id}/events?token=secret`);
		stream.onmessage = (message) => events.push(JSON.parse(message.data));
		(window as unknown as { liveEvents: typeof events }).liveEvents = events;
		return id as string;
	}, base);

	await page.waitForFunction(() =>
		(window as unknown as { liveEvents: { type: string }[] }).liveEvents.some(
			(e) => e.type === 'connected'
		)
	);
	const change = await local('POST', `/api/projects/${id}/entities/nodes`, {
		id: 'b',
		data: { label: 'B' }
	});
	expect(change.status).toBe(201);
	const event = await page.waitForFunction(
		() =>
			(window as unknown as { liveEvents: { type: string }[] }).liveEvents.find(
				(e) => e.type === 'node:created'
			),
		undefined,
		{ timeout: 5000 }
	);
	expect(await event.jsonValue()).toMatchObject({
		entityId: 'b',
		timestamp: change.json.updated_at
	});

	const stored = await local('GET', `/api/projects/${id}`);
	expect(stored.json.name).toBe('Saved');
	expect(stored.json.canvas_state.nodes.map((n: { id: string }) => n.id)).toEqual(['a', 'b']);

	// An uploaded image, drawn by an <img> of the page.
	const size = await page.evaluate(
		async ({ base, png }) => {
			const upload = await fetch(`${base}/api/images`, {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify({ data: png, filename: 'wire.png', contentType: 'image/png' })
			});
			const { url } = await upload.json();
			const image = document.createElement('img');
			image.alt = 'uploaded';
			image.style.cssText = 'width:80px;height:80px;image-rendering:pixelated';
			document.body.prepend(image);
			await new Promise((resolve, reject) => {
				image.onload = resolve;
				image.onerror = reject;
				image.src = url;
			});
			return [image.naturalWidth, image.naturalHeight];
		},
		{ base, png }
	);
	expect(size).toEqual([2, 2]);
	await page.screenshot({ path: `${shots}local-server-image.png` });
});

test('a page of another origin can neither read nor change projects', async ({ page }) => {
	const { json: project } = await local('POST', '/api/projects', { name: 'Private' });
	// The same UI, served under another origin (localhost instead of 127.0.0.1).
	await page.goto('http://localhost:4173/');
	const outcome = await page.evaluate(
		async ({ base, id }) => {
			const attempt = async (run: () => Promise<Response>) => {
				try {
					return String((await run()).status);
				} catch {
					return 'blocked';
				}
			};
			return {
				read: await attempt(() => fetch(`${base}/api/projects`)),
				write: await attempt(() =>
					fetch(`${base}/api/projects/${id}`, {
						method: 'PUT',
						headers: { 'Content-Type': 'application/json' },
						body: JSON.stringify({ name: 'Taken' })
					})
				),
				formPost: await attempt(() =>
					fetch(`${base}/api/projects/${id}/mark-synced`, { method: 'POST', mode: 'no-cors' })
				)
			};
		},
		{ base, id: project.id as string }
	);
	expect(outcome.read).toBe('blocked');
	expect(outcome.write).toBe('blocked');
	// An opaque answer (status 0) is all a no-cors request gets; the server refused it.
	expect(outcome.formPost).toBe('0');
	const after = await local('GET', `/api/projects/${project.id}`);
	expect(after.json.name).toBe('Private');
	expect(after.json.dirty).toBe(1);
});
