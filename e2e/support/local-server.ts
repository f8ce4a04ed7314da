/**
 * The real local server for a test: build/native/server/desktop-server on the UI's local base
 * port, with a data folder of its own that is removed afterwards.
 */
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { ProjectRecord } from '../../interfaces/local-server';
import { SERVER_PORT, SERVER_URL, UI_ORIGIN } from './ports';

const binary = fileURLToPath(new URL('../../build/native/server/desktop-server', import.meta.url));

export interface LocalServer {
	url: string;
	dataDir: string;
	/** A request straight to the server (not through the page). */
	request(path: string, init?: { method?: string; body?: unknown }): Promise<Response>;
	createProject(name: string, canvasState?: unknown): Promise<ProjectRecord>;
	/** Stops the server and starts it again on the same data folder. */
	restart(): Promise<void>;
	stop(): Promise<void>;
}

export interface LocalServerOptions {
	/** Leave the server reporting a first launch (otherwise set-up is recorded as complete). */
	firstLaunch?: boolean;
}

export async function startLocalServer(options: LocalServerOptions = {}): Promise<LocalServer> {
	if (!existsSync(binary)) throw new Error(`${binary} is not built: run make native`);
	const dataDir = await mkdtemp(join(tmpdir(), 'pelorant-e2e-'));
	let output = '';
	let running = false;
	let exited: Promise<number | null> = Promise.resolve(null);
	let child: ReturnType<typeof spawn> | null = null;

	const halt = async () => {
		if (running && child) {
			const current = child;
			current.kill('SIGTERM');
			const timer = setTimeout(() => current.kill('SIGKILL'), 5_000);
			await exited;
			clearTimeout(timer);
		}
	};
	const stop = async () => {
		await halt();
		await rm(dataDir, { recursive: true, force: true });
	};

	/** Starts the server on the data folder and waits until it answers. */
	const launch = async () => {
		output = '';
		const started = spawn(binary, ['--port', String(SERVER_PORT)], {
			env: {
				...process.env,
				PELORANT_DATA_DIR: dataDir,
				PELORANT_ALLOWED_ORIGINS: UI_ORIGIN,
				PELORANT_APP_VERSION: '4.3.0'
			},
			stdio: ['ignore', 'pipe', 'pipe']
		});
		child = started;
		started.stdout.on('data', (chunk) => (output += chunk));
		started.stderr.on('data', (chunk) => (output += chunk));
		exited = new Promise<number | null>((resolve) => started.once('exit', resolve));
		running = true;
		void exited.then(() => (running = false));

		const deadline = Date.now() + 15_000;
		for (;;) {
			if (!running) {
				await stop();
				throw new Error(`desktop-server exited at start:\n${output}`);
			}
			try {
				if ((await fetch(`${SERVER_URL}/health`)).ok) break;
			} catch {
				// Not listening yet.
			}
			if (Date.now() > deadline) {
				await stop();
				throw new Error(`desktop-server did not answer /health:\n${output}`);
			}
			await new Promise((resolve) => setTimeout(resolve, 50));
		}
	};

	const request = (path: string, init: { method?: string; body?: unknown } = {}) =>
		fetch(SERVER_URL + path, {
			method: init.method ?? 'GET',
			headers: init.body === undefined ? {} : { 'Content-Type': 'application/json' },
			body: init.body === undefined ? undefined : JSON.stringify(init.body)
		});

	await launch();
	if (!options.firstLaunch) {
		const done = await request('/api/app/setup-complete', {
			method: 'POST',
			body: { cloudUserId: 'desktop-user' }
		});
		if (!done.ok) {
			await stop();
			throw new Error(`recording set-up as complete: ${done.status}`);
		}
	}

	return {
		url: SERVER_URL,
		dataDir,
		request,
		async createProject(name, canvasState = { nodes: [], edges: [] }) {
			const response = await request('/api/projects', {
				method: 'POST',
				body: { name, canvas_state: canvasState }
			});
			if (!response.ok)
				throw new Error(`creating ${name}: ${response.status} ${await response.text()}`);
			return (await response.json()) as ProjectRecord;
		},
		async restart() {
			await halt();
			await launch();
		},
		stop
	};
}
