// desktop-server under load, with wrk: GET and PUT of a 100 KB project, first alone and then
// with 64 idle event-stream subscribers holding connections open; GET /health (no storage
// at all) is the peer measured in the same run. Prints requests/s and the 99th percentile.
// Usage: node bench/server.mjs [seconds per run]
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { generateDiagram } from './diagram.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));
const seconds = Number(process.argv[2] ?? 5);
const work = mkdtempSync(join(tmpdir(), 'pelorant-server-bench-'));

function startServer() {
	const child = spawn(`${root}build/native/server/desktop-server`, ['--port', '0'], {
		env: { ...process.env, PELORANT_DATA_DIR: join(work, 'data') },
		stdio: ['ignore', 'pipe', 'inherit']
	});
	return new Promise((resolve, reject) => {
		let out = '';
		child.stdout.on('data', (chunk) => {
			out += chunk;
			const match = /listening on http:\/\/localhost:(\d+)/.exec(out);
			if (match) resolve({ child, port: Number(match[1]) });
		});
		child.on('exit', (code) => reject(new Error(`desktop-server exited (${code})`)));
	});
}

function request(port, method, path, body) {
	return new Promise((resolve, reject) => {
		const req = http.request(
			{
				host: '127.0.0.1',
				port,
				method,
				path,
				agent: false,
				headers: { 'Content-Type': 'application/json' }
			},
			(res) => {
				let text = '';
				res.on('data', (chunk) => (text += chunk));
				res.on('end', () => resolve({ status: res.statusCode, text }));
			}
		);
		req.on('error', reject);
		req.end(body);
	});
}

// An open event stream that reads what comes and does nothing else.
function subscribe(port, id) {
	return new Promise((resolve, reject) => {
		const req = http.get(
			{ host: '127.0.0.1', port, path: `/api/projects/${id}/events`, agent: false },
			(res) => {
				if (res.statusCode !== 200) reject(new Error(`stream answered ${res.statusCode}`));
				res.once('data', () => resolve(req));
				res.resume();
			}
		);
		req.on('error', (error) => {
			if (!req.destroyed) reject(error);
		});
	});
}

function wrk(port, path, args = []) {
	const run = spawnSync(
		'wrk',
		[
			'-t2',
			'-c16',
			`-d${seconds}s`,
			'-s',
			`${root}bench/server-wrk.lua`,
			`http://127.0.0.1:${port}${path}`,
			'--',
			...args
		],
		{ encoding: 'utf8' }
	);
	const match = /RESULT (\d+) (\d+) (\d+) (\d+)/.exec(run.stdout);
	if (!match) throw new Error(`wrk gave no result:\n${run.stdout}${run.stderr}`);
	const [, requests, duration, p99, errors] = match.map(Number);
	return { rps: requests / (duration / 1e6), p99: p99 / 1000, errors };
}

let size = 150;
let diagram = generateDiagram(size);
while (JSON.stringify(diagram).length < 100 * 1024) diagram = generateDiagram(++size);
const body = JSON.stringify({ name: 'Bench', canvas_state: diagram });
const bodyFile = join(work, 'body.json');
writeFileSync(bodyFile, body);

const { child, port } = await startServer();
try {
	const created = await request(port, 'POST', '/api/projects', body);
	const id = JSON.parse(created.text).id;
	const rows = [];
	const measure = (label) => {
		rows.push({ label, what: 'GET /health (peer)', ...wrk(port, '/health') });
		rows.push({ label, what: 'GET project', ...wrk(port, `/api/projects/${id}`) });
		rows.push({
			label,
			what: 'PUT project',
			...wrk(port, `/api/projects/${id}`, ['PUT', bodyFile])
		});
	};
	measure('no subscribers');
	const streams = await Promise.all(Array.from({ length: 64 }, () => subscribe(port, id)));
	measure('64 subscribers');
	for (const stream of streams) stream.destroy();

	console.log(
		`project of ${(body.length / 1024).toFixed(0)} KB (${size} nodes); wrk -t2 -c16 -d${seconds}s each`
	);
	console.log('subscribers     request              requests/s   p99 ms  errors');
	for (const r of rows) {
		console.log(
			`${r.label.padEnd(15)} ${r.what.padEnd(20)} ${r.rps.toFixed(0).padStart(10)} ${r.p99.toFixed(2).padStart(8)} ${String(r.errors).padStart(7)}`
		);
	}
} finally {
	child.kill('SIGTERM');
	await new Promise((resolve) => child.on('exit', resolve));
	rmSync(work, { recursive: true, force: true });
}
