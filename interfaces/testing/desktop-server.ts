/**
 * The real local server for Vitest suites: build/native/server/desktop-server on a free port
 * (it names the port in its start-up line), with a data folder of its own that is removed
 * when it stops. Needs no machine-wide lock.
 */
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { ProjectRecord } from '../local-server';

const binary = fileURLToPath(new URL('../../build/native/server/desktop-server', import.meta.url));

export interface DesktopServer {
	/** http://localhost:<port> */
	url: string;
	request(path: string, init?: { method?: string; body?: unknown }): Promise<Response>;
	createProject(name: string, canvasState?: unknown): Promise<ProjectRecord>;
	project(id: string): Promise<ProjectRecord>;
	stop(): Promise<void>;
}

export async function startDesktopServer(env: Record<string, string> = {}): Promise<DesktopServer> {
	if (!existsSync(binary)) throw new Error(`${binary} is not built: run make native`);
	const dataDir = await mkdtemp(join(tmpdir(), 'pelorant-vitest-'));
	const child = spawn(binary, ['--port', '0'], {
		env: { ...process.env, PELORANT_DATA_DIR: dataDir, ...env },
		stdio: ['ignore', 'pipe', 'pipe']
	});
	const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
	let output = '';
	const url = await new Promise<string>((resolve, reject) => {
		const timer = setTimeout(
			() => reject(new Error(`desktop-server did not start:\n${output}`)),
			15_000
		);
		child.stdout.on('data', (chunk: Buffer) => {
			output += chunk.toString();
			const port = /listening on http:\/\/localhost:(\d+)/.exec(output)?.[1];
			if (port) {
				clearTimeout(timer);
				resolve(`http://localhost:${port}`);
			}
		});
		child.stderr.on('data', (chunk: Buffer) => (output += chunk.toString()));
		child.once('exit', () => {
			clearTimeout(timer);
			reject(new Error(`desktop-server exited at start:\n${output}`));
		});
	}).catch(async (error: unknown) => {
		await rm(dataDir, { recursive: true, force: true });
		throw error;
	});

	const request = (path: string, init: { method?: string; body?: unknown } = {}) =>
		fetch(url + path, {
			method: init.method ?? 'GET',
			headers: init.body === undefined ? {} : { 'Content-Type': 'application/json' },
			body: init.body === undefined ? undefined : JSON.stringify(init.body)
		});
	const json = async <T>(response: Response, what: string): Promise<T> => {
		if (!response.ok) throw new Error(`${what}: ${response.status} ${await response.text()}`);
		return (await response.json()) as T;
	};

	return {
		url,
		request,
		createProject: async (name, canvasState = { nodes: [], edges: [] }) =>
			json(
				await request('/api/projects', {
					method: 'POST',
					body: { name, canvas_state: canvasState }
				}),
				`creating ${name}`
			),
		project: async (id) => json(await request(`/api/projects/${encodeURIComponent(id)}`), id),
		async stop() {
			if (child.exitCode === null && child.signalCode === null) {
				child.kill('SIGTERM');
				await exited;
			}
			await rm(dataDir, { recursive: true, force: true });
		}
	};
}
