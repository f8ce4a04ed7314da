// The live preview in Chromium: the real editor page in desktop mode, following a project of
// 1,000 and 5,000 nodes on the real desktop-server. An outside writer (this script, as an agent
// would through the entity API) creates nodes one at a time over HTTP to 127.0.0.1; each is
// timed from just before its request to the moment its node element enters the page's DOM.
// Prints p50 and p95 over the events per size, next to the peer: the write's own HTTP round
// trip, the part of the time the page cannot shorten. The creates are sent back to back (the
// next as soon as the last arrived), then again at an agent's pace (--pace ms apart).
// Usage: node bench/live.bench.mjs [--sizes=1000,5000] [--events=200] [--pace=100] [--profile]
//   --profile  also prints the page's functions that took the most time (self time) over the
//              events of each size, from a CPU profile of the page
// The page's local base is fixed (127.0.0.1:3456) and the UI is served on 4173, the ports the
// end-to-end suite uses: run it under the same lock (scripts/bench does).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { transformSync } from 'esbuild';
import { buildUi } from '../scripts/build-ui.mjs';
import { generateDiagram } from './diagram.mjs';
import { launchChromium } from './lib/browser.mjs';
import { percentile } from './lib/stats.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));
const options = Object.fromEntries(
	process.argv.slice(2).map((arg) => {
		const [key, value] = arg.replace(/^--/, '').split('=');
		return [key, value ?? 'true'];
	})
);
const sizes = (options.sizes ?? '1000,5000').split(',').map(Number);
const events = Number(options.events ?? 200);
const pace = Number(options.pace ?? 100);
const warmUp = 10;
const UI_PORT = 4173;
const SERVER_PORT = 3456;
const uiOrigin = `http://127.0.0.1:${UI_PORT}`;
const serverUrl = `http://127.0.0.1:${SERVER_PORT}`;
const work = mkdtempSync(join(tmpdir(), 'pelorant-live-bench-'));
const children = [];

/** Wall-clock milliseconds, comparable with the page's performance.timeOrigin + now(). */
const wallNow = () => performance.timeOrigin + performance.now();

function start(command, args, env, ready) {
	const child = spawn(command, args, {
		env: { ...process.env, ...env },
		stdio: ['ignore', 'pipe', 'pipe']
	});
	children.push(child);
	let out = '';
	return new Promise((resolve, reject) => {
		const seen = (chunk) => {
			out += chunk;
			if (ready.test(out)) resolve(child);
		};
		child.stdout.on('data', seen);
		child.stderr.on('data', seen);
		child.once('exit', (code) => reject(new Error(`${command} exited (${code}):\n${out}`)));
	});
}

async function request(method, path, body) {
	const response = await fetch(serverUrl + path, {
		method,
		headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
		body: body === undefined ? undefined : JSON.stringify(body)
	});
	const text = await response.text();
	if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
	return JSON.parse(text);
}

// The desktop host's bridge as the end-to-end suite stands it in (self-contained, so it can
// be handed to the page as a script).
const fakeHostSource = transformSync(
	readFileSync(join(root, 'interfaces/testing/fake-host.ts'), 'utf8'),
	{ loader: 'ts', format: 'esm' }
).code.replace(/^export /gm, '');
const installHost = `${fakeHostSource}\ninstallFakeHost({});`;

async function measure(browser, size) {
	const diagram = generateDiagram(size);
	const project = await request('POST', '/api/projects', {
		name: `Live ${size}`,
		canvas_state: diagram
	});
	const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
	page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
	await page.addInitScript(installHost);
	await page.goto(`${uiOrigin}/editor?project=${project.id}`);
	await page.getByRole('status').getByText('Live').waitFor({ timeout: 120_000 });
	await page.waitForSelector('.svelte-flow__node', { state: 'attached', timeout: 120_000 });
	await page.waitForTimeout(1000);

	// New nodes go in the middle of the view, so that they are drawn.
	const anchor = await page.evaluate(() => {
		const pane = document.querySelector('.svelte-flow').getBoundingClientRect();
		const view = document.querySelector('.svelte-flow__viewport').style.transform;
		const [, x, y, zoom] = /translate\(([-\d.]+)px, ([-\d.]+)px\) scale\(([\d.]+)\)/.exec(view);
		return {
			x: (pane.width / 2 - Number(x)) / Number(zoom),
			y: (pane.height / 2 - Number(y)) / Number(zoom)
		};
	});
	// Arrivals are noted the moment the node element is added.
	await page.evaluate(() => {
		window.liveArrivals = {};
		// A wait for an arrival is one promise, not a poll that would load the page it measures.
		const waiting = new Map();
		window.liveArrival = (key) =>
			key in window.liveArrivals
				? window.liveArrivals[key]
				: new Promise((resolve) => waiting.set(key, resolve));
		const nodes = document.querySelector('.svelte-flow__nodes');
		new MutationObserver((records) => {
			const at = performance.timeOrigin + performance.now();
			for (const record of records) {
				for (const added of record.addedNodes) {
					const id = added instanceof HTMLElement ? added.dataset.id : undefined;
					if (id?.startsWith('live-bench-') && !(id in window.liveArrivals)) {
						window.liveArrivals[id] = at;
						waiting.get(id)?.(at);
						waiting.delete(id);
					}
				}
			}
		}).observe(nodes, { childList: true });
	});

	const delays = [];
	const roundTrips = [];
	const cdp = options.profile ? await page.context().newCDPSession(page) : null;
	const entities = `/api/projects/${encodeURIComponent(project.id)}/entities/nodes`;
	for (let i = 0; i < warmUp + events; i++) {
		const id = `live-bench-${i}`;
		const sent = wallNow();
		await request('POST', entities, {
			id,
			type: 'datapoint',
			position: { x: anchor.x + 10 + (i % 10) * 4, y: anchor.y + 10 },
			data: { label: `Arrival ${i}`, type: 'string', source: 'captured' }
		});
		const answered = wallNow();
		const at = await Promise.race([
			page.evaluate((key) => window.liveArrival(key), id),
			new Promise((_, reject) =>
				setTimeout(
					() => reject(new Error(`${id} did not arrive in the page`)),
					Number(options.timeout ?? 10_000)
				).unref()
			)
		]);
		if (i >= warmUp) {
			delays.push(at - sent);
			roundTrips.push(answered - sent);
		}
		if (cdp && i === warmUp - 1) {
			await cdp.send('Profiler.enable');
			await cdp.send('Profiler.start');
		}
	}
	if (cdp) printProfile((await cdp.send('Profiler.stop')).profile);

	// The same creates at an agent's pace: one write every `pace` ms, whenever the last arrived.
	await page.waitForTimeout(2500);
	const sentAt = new Map();
	const begin = wallNow();
	for (let i = 0; i < events; i++) {
		const wait = begin + i * pace - wallNow();
		if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
		const id = `live-bench-paced-${i}`;
		sentAt.set(id, wallNow());
		await request('POST', entities, {
			id,
			type: 'datapoint',
			position: { x: anchor.x + 10 + (i % 10) * 4, y: anchor.y + 40 },
			data: { label: `Paced ${i}`, type: 'string', source: 'captured' }
		});
	}
	const arrived = await page.evaluate(
		(keys) => Promise.all(keys.map((key) => window.liveArrival(key))),
		[...sentAt.keys()]
	);
	const paced = [...sentAt.values()].map((sent, i) => arrived[i] - sent);

	await page.close();
	for (const list of [delays, roundTrips, paced]) list.sort((a, b) => a - b);
	return { delays, roundTrips, paced };
}

/**
 * The page's functions by the share of the profile's busy samples they were on the stack for
 * (their own time and what they called), the idle time left out.
 */
function printProfile(profile) {
	const byNode = new Map(profile.nodes.map((node) => [node.id, node]));
	const parent = new Map();
	for (const node of profile.nodes)
		for (const child of node.children ?? []) parent.set(child, node.id);
	const name = ({ callFrame: { functionName, url, lineNumber } }) =>
		`${functionName || '(anonymous)'} ${url.split('/').pop()}:${lineNumber + 1}`;
	const total = new Map();
	let busy = 0;
	for (const id of profile.samples) {
		if (byNode.get(id).callFrame.functionName === '(idle)') continue;
		busy++;
		const onStack = new Set();
		for (let at = id; at !== undefined; at = parent.get(at)) onStack.add(name(byNode.get(at)));
		for (const key of onStack) total.set(key, (total.get(key) ?? 0) + 1);
	}
	const interval = (profile.endTime - profile.startTime) / profile.samples.length / 1000;
	console.log(
		`  busy ${(busy * interval).toFixed(0)} ms of ${((profile.endTime - profile.startTime) / 1000).toFixed(0)} ms`
	);
	for (const [key, count] of [...total]
		.sort((a, b) => b[1] - a[1])
		.slice(0, Number(options.top ?? 30))) {
		console.log(`  ${((100 * count) / busy).toFixed(1).padStart(5)}%  ${key}`);
	}
}

const fixed = (value) => `${value.toFixed(1)} ms`;
let browser;
try {
	if (
		buildUi({
			out: 'build/bench/live-ui',
			env: { ...process.env, PELORANT_CLOUD_URL: 'http://127.0.0.1:9' }
		})
	) {
		console.log('built the UI for the live benchmark');
	}
	await start(
		process.execPath,
		[join(root, 'scripts/serve-ui.mjs'), String(UI_PORT), '--root', 'build/bench/live-ui'],
		{},
		/127\.0\.0\.1:4173|listening|serving/i
	);
	await start(
		join(root, 'build/native/server/desktop-server'),
		['--port', String(SERVER_PORT)],
		{ PELORANT_DATA_DIR: join(work, 'data'), PELORANT_ALLOWED_ORIGINS: uiOrigin },
		/listening on/
	);
	// A set-up machine: the editor opens, not the first-launch wizard.
	await request('POST', '/api/app/setup-complete', { cloudUserId: 'desktop-user' });
	browser = await launchChromium();
	console.log(
		`entity-API write -> node in the page's DOM, ${events} creates per size (after ${warmUp} to warm up)`
	);
	console.log('nodes   p50        p95        max        | peer: the write alone  p50        p95');
	const pacedLines = [];
	for (const size of sizes) {
		const { delays, roundTrips, paced } = await measure(browser, size);
		const columns = (list) =>
			`${fixed(percentile(list, 50)).padEnd(10)} ${fixed(percentile(list, 95)).padEnd(10)} ${fixed(list.at(-1)).padEnd(10)}`;
		console.log(
			`${String(size).padEnd(7)} ${columns(delays)} |                        ${fixed(percentile(roundTrips, 50)).padEnd(10)} ${fixed(percentile(roundTrips, 95))}`
		);
		pacedLines.push(`${String(size).padEnd(7)} ${columns(paced)}`);
	}
	console.log(`the same at an agent's pace, one create every ${pace} ms`);
	console.log('nodes   p50        p95        max');
	for (const line of pacedLines) console.log(line);
} finally {
	await browser?.close();
	for (const child of children) child.kill('SIGTERM');
	rmSync(work, { recursive: true, force: true });
}
