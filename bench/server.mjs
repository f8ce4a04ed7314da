// desktop-server under load, with wrk: GET /api/projects and PUT of a 100 KB project at 10 and
// 40 clients, each alone and with a background of idle event streams, slow-header connections
// and slow model-server forwards (to a stand-in upstream on loopback that trickles its answer),
// the two conditions alternating after a warm-up. The figure to watch is the ratio of the p99
// under that background to the p99 alone. Then the server's memory before and after a run of
// forwards whose answers are cut at the size limit.
// Usage: node bench/server.mjs [seconds per run] [rounds]
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { generateDiagram } from './diagram.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));
const seconds = Number(process.argv[2] ?? 5);
const rounds = Number(process.argv[3] ?? 3);
const work = mkdtempSync(join(tmpdir(), 'pelorant-server-bench-'));

const background = { streams: 128, slowHeaders: 40, slowForwards: 10 };
const cutForwards = { total: 100, atOnce: 10, answerBytes: 40 << 20 };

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

// Stand-ins of the model server on loopback: one that sends its answer's headers and then one
// byte every three seconds for as long as the connection lasts, one that sends an answer
// larger than the server forwards.
function upstream(handler) {
	const server = http.createServer(handler);
	return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const trickling = await upstream((req, res) => {
	req.resume();
	res.writeHead(200, { 'Content-Type': 'application/json' });
	res.write('{');
	const timer = setInterval(() => res.write(' '), 3000);
	res.on('close', () => clearInterval(timer));
});
const oversized = await upstream((req, res) => {
	req.resume();
	res.writeHead(200, {
		'Content-Type': 'application/json',
		'Content-Length': cutForwards.answerBytes
	});
	const chunk = Buffer.alloc(1 << 20, 0x20);
	let sent = 0;
	const more = () => {
		while (sent < cutForwards.answerBytes) {
			sent += chunk.length;
			if (!res.write(chunk)) return res.once('drain', more);
		}
		res.end();
	};
	res.on('error', () => {});
	more();
});
const chatPath = (server) => `/api/ollama/chat?url=http://127.0.0.1:${server.address().port}`;
const chatBody = JSON.stringify({
	model: 'bench',
	messages: [{ role: 'user', content: 'hello' }],
	stream: false
});

// The background: each kind of connection is reopened whenever the server ends one, until stop().
function startBackground(port, projectId) {
	let running = true;
	const open = new Set();
	const keep = (start) => {
		const again = () => {
			if (running) setTimeout(() => keep(start), 50);
		};
		const handle = start(again);
		open.add(handle);
		handle.once('close', () => {
			open.delete(handle);
			again();
		});
	};
	const stream = () => {
		const req = http.get(
			{ host: '127.0.0.1', port, path: `/api/projects/${projectId}/events`, agent: false },
			(res) => res.resume()
		);
		req.on('error', () => {});
		return req;
	};
	// A request whose header lines arrive one byte every four seconds.
	const slowHeader = () => {
		const socket = net.connect(port, '127.0.0.1', () => {
			socket.write(`GET /api/projects HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: `);
		});
		const timer = setInterval(() => socket.write('x'), 4000);
		socket.on('close', () => clearInterval(timer));
		socket.on('error', () => {});
		socket.resume();
		return socket;
	};
	const slowForward = () => {
		const req = http.request(
			{
				host: '127.0.0.1',
				port,
				method: 'POST',
				path: chatPath(trickling),
				agent: false,
				headers: { 'Content-Type': 'application/json' }
			},
			(res) => res.resume()
		);
		req.on('error', () => {});
		req.end(chatBody);
		return req;
	};
	for (let i = 0; i < background.streams; i++) keep(stream);
	for (let i = 0; i < background.slowHeaders; i++) keep(slowHeader);
	for (let i = 0; i < background.slowForwards; i++) keep(slowForward);
	return {
		stop() {
			running = false;
			for (const handle of open) handle.destroy();
			open.clear();
		}
	};
}

function wrk(port, path, clients, args = []) {
	const run = spawnSync(
		'wrk',
		[
			'-t2',
			`-c${clients}`,
			`-d${seconds}s`,
			'--timeout',
			'10s',
			'-s',
			`${root}bench/server-wrk.lua`,
			`http://127.0.0.1:${port}${path}`,
			'--',
			...args
		],
		{ encoding: 'utf8' }
	);
	const match = /RESULT (\d+) (\d+) (\d+) (\d+) (\d+)/.exec(run.stdout);
	if (!match) throw new Error(`wrk gave no result:\n${run.stdout}${run.stderr}`);
	const [, requests, duration, p50, p99, errors] = match.map(Number);
	return { rps: requests / (duration / 1e6), p50: p50 / 1000, p99: p99 / 1000, errors };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function rssMiB(pid) {
	const status = readFileSync(`/proc/${pid}/status`, 'utf8');
	return Number(/VmRSS:\s+(\d+) kB/.exec(status)[1]) / 1024;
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
	for (let i = 0; i < 20; i++)
		await request(port, 'POST', '/api/projects', JSON.stringify({ name: `Other ${i}` }));

	const targets = [
		{ what: 'GET /api/projects', path: '/api/projects', args: [] },
		{ what: 'PUT 100 KB project', path: `/api/projects/${id}`, args: ['PUT', bodyFile] }
	];
	// Warm-up: the database's pages and the server's allocations, then the background once.
	for (const target of targets) wrk(port, target.path, 10, target.args);
	const warm = startBackground(port, id);
	await sleep(1000);
	warm.stop();
	await sleep(500);

	const rows = [];
	for (const clients of [10, 40]) {
		for (const target of targets) {
			const runs = { alone: [], loaded: [] };
			for (let round = 0; round < rounds; round++) {
				runs.alone.push(wrk(port, target.path, clients, target.args));
				const load = startBackground(port, id);
				await sleep(1500);
				runs.loaded.push(wrk(port, target.path, clients, target.args));
				load.stop();
				await sleep(500);
			}
			// The median of the rounds: a burst of other work on the machine spoils one run, not the figure.
			const median = (list, key) => {
				const values = list.map((r) => r[key]).sort((a, b) => a - b);
				const middle = Math.floor(values.length / 2);
				return values.length % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
			};
			const row = (condition) => ({
				clients,
				what: target.what,
				condition,
				p50: median(runs[condition], 'p50'),
				p99: median(runs[condition], 'p99'),
				rps: median(runs[condition], 'rps'),
				errors: runs[condition].reduce((sum, r) => sum + r.errors, 0)
			});
			const alone = row('alone');
			const loaded = row('loaded');
			loaded.ratio = loaded.p99 / alone.p99;
			rows.push(alone, loaded);
		}
	}

	console.log(
		`project of ${(body.length / 1024).toFixed(0)} KB (${size} nodes); wrk -t2 -d${seconds}s, ${rounds} alternating rounds each (medians)`
	);
	console.log(
		`loaded: ${background.streams} idle event streams + ${background.slowHeaders} slow-header connections + ${background.slowForwards} slow forwards`
	);
	console.log(
		'clients  request             condition  requests/s   p50 ms   p99 ms  errors  p99 loaded/alone'
	);
	for (const r of rows) {
		console.log(
			`${String(r.clients).padStart(7)}  ${r.what.padEnd(19)} ${r.condition.padEnd(9)} ${r.rps.toFixed(0).padStart(11)} ${r.p50.toFixed(2).padStart(8)} ${r.p99.toFixed(2).padStart(8)} ${String(r.errors).padStart(7)}  ${r.ratio === undefined ? '' : `${r.ratio.toFixed(2)}x (goal <= 1.5x)`}`
		);
	}

	// Memory: forwards whose answers are larger than the server passes on.
	const before = rssMiB(child.pid);
	const statuses = new Map();
	for (let done = 0; done < cutForwards.total; done += cutForwards.atOnce) {
		const batch = Array.from({ length: cutForwards.atOnce }, () =>
			request(port, 'POST', chatPath(oversized), chatBody)
		);
		for (const reply of await Promise.all(batch))
			statuses.set(reply.status, (statuses.get(reply.status) ?? 0) + 1);
	}
	await sleep(1000);
	const after = rssMiB(child.pid);
	const answered = [...statuses].map(([status, count]) => `${count} x ${status}`).join(', ');
	console.log(
		`memory: ${before.toFixed(0)} MiB before ${cutForwards.total} forwards of ${cutForwards.answerBytes >> 20} MiB answers (${answered}), ${after.toFixed(0)} MiB after: ${(after - before).toFixed(0)} MiB more (goal <= 50)`
	);
} finally {
	child.kill('SIGTERM');
	await new Promise((resolve) => child.on('exit', resolve));
	trickling.closeAllConnections();
	trickling.close();
	oversized.closeAllConnections();
	oversized.close();
	rmSync(work, { recursive: true, force: true });
}
