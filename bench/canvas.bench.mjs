// The canvas in Chromium: the real Canvas component with an in-memory host (bench/canvas/),
// on generated diagrams of 500, 2,000 and 5,000 nodes. Pans, zooms and drags a node, and
// prints the 95th percentile of frame times per size, with only the visible elements in the
// page (as the editor draws) and, as the peer, with every element in the page.
// Usage: node bench/canvas.bench.mjs [--sizes=500,2000,5000] [--screenshot=file.png]
// (bench/canvas must be built first: scripts/bench does it.)
import { fileURLToPath } from 'node:url';
import { launchChromium, serveFiles } from './lib/browser.mjs';
import { percentile } from './lib/stats.mjs';

const root = fileURLToPath(new URL('../build/bench/canvas', import.meta.url));
const options = Object.fromEntries(
	process.argv.slice(2).map((arg) => {
		const [key, value] = arg.replace(/^--/, '').split('=');
		return [key, value ?? 'true'];
	})
);
const sizes = (options.sizes ?? '500,2000,5000').split(',').map(Number);
const { server, origin } = await serveFiles(root);
const browser = await launchChromium();

async function open(query) {
	const page = await browser.newPage({ viewport: { width: 1400, height: 900 } });
	page.on('pageerror', (error) => console.error(`page error: ${error.message}`));
	await page.goto(`${origin}/index.html?${query}`);
	await page.waitForFunction(() => window.harness?.ready === true, null, { timeout: 120_000 });
	await page.waitForSelector('.svelte-flow__node', { state: 'attached' });
	await page.waitForTimeout(500);
	return page;
}

/** Frame times (ms) while `act` runs, from requestAnimationFrame. */
async function frames(page, act) {
	await page.evaluate(() => {
		// Each measure has a loop of its own: a loop left from the last one stops at its next tick.
		const loop = (window.frameLoop ?? 0) + 1;
		window.frameLoop = loop;
		window.frameTimes = [];
		let last = performance.now();
		const tick = (now) => {
			if (window.frameLoop !== loop) return;
			window.frameTimes.push(now - last);
			last = now;
			requestAnimationFrame(tick);
		};
		requestAnimationFrame(tick);
	});
	await act();
	return page.evaluate(() => {
		window.frameLoop += 1;
		return window.frameTimes.slice(1);
	});
}

async function interact(page) {
	const box = await page.locator('.svelte-flow__pane').boundingBox();
	const cx = box.x + box.width / 2;
	const cy = box.y + box.height / 2;
	// The same view on every size: the middle of the diagram at zoom 1 (the generated grid is
	// equally dense everywhere, so each size shows about as many nodes).
	await page.evaluate(() => {
		const nodes = window.harness.host.nodes;
		const xs = nodes.map((n) => n.position.x);
		const ys = nodes.map((n) => n.position.y);
		const mx = (Math.min(...xs) + Math.max(...xs)) / 2;
		const my = (Math.min(...ys) + Math.max(...ys)) / 2;
		return window.harnessViewport(700 - mx, 450 - my, 1);
	});
	await page.mouse.move(cx, cy);
	await page.waitForTimeout(500);
	const times = {};
	// Pan: drag the empty pane.
	times.pan = await frames(page, async () => {
		for (let round = 0; round < 3; round++) {
			await page.mouse.move(box.x + 40, box.y + box.height - 40);
			await page.mouse.down();
			for (let s = 1; s <= 40; s++)
				await page.mouse.move(box.x + 40 + s * 12, box.y + box.height - 40 - s * 6);
			await page.mouse.up();
		}
	});
	// Zoom out (to about half size) and back in.
	times.zoom = await frames(page, async () => {
		for (let i = 0; i < 4; i++) {
			await page.mouse.wheel(0, 120);
			await page.waitForTimeout(16);
		}
		for (let i = 0; i < 4; i++) {
			await page.mouse.wheel(0, -120);
			await page.waitForTimeout(16);
		}
	});
	// Drag the node nearest the middle.
	const node = await page.evaluate(
		({ x, y }) => {
			let best = null;
			for (const element of document.querySelectorAll('.svelte-flow__node')) {
				const r = element.getBoundingClientRect();
				const d = Math.hypot(r.x + r.width / 2 - x, r.y + r.height / 2 - y);
				if (r.width > 0 && (!best || d < best.d)) best = { d, x: r.x + 12, y: r.y + 12 };
			}
			return best;
		},
		{ x: cx, y: cy }
	);
	if (node) {
		times.drag = await frames(page, async () => {
			await page.mouse.move(node.x, node.y);
			await page.mouse.down();
			for (let s = 1; s <= 40; s++) await page.mouse.move(node.x + s * 5, node.y + s * 3);
			await page.mouse.up();
			await page.waitForTimeout(100);
		});
	}
	return times;
}

try {
	if (options.screenshot) {
		const page = await open(`showcase${options.mode ? `&mode=${options.mode}` : ''}`);
		await page.waitForTimeout(1000);
		await page.screenshot({ path: options.screenshot });
		console.log(`screenshot ${options.screenshot}`);
	} else {
		const p95 = {};
		for (const all of [false, true]) {
			for (const size of sizes) {
				const page = await open(`n=${size}${all ? '&all=1' : ''}`);
				const phases = await interact(page);
				const drawn = await page.locator('.svelte-flow__node').count();
				await page.close();
				const p95of = (list) =>
					percentile(
						[...list].sort((a, b) => a - b),
						95
					);
				const times = Object.values(phases).flat();
				const value = p95of(times);
				p95[`${all}-${size}`] = value;
				const each = Object.entries(phases)
					.map(([phase, list]) => `${phase} ${p95of(list).toFixed(1)}`)
					.join(', ');
				console.log(
					`canvas ${all ? 'every element ' : 'visible only  '} ${String(size).padStart(5)} nodes: ` +
						`p95 frame ${value.toFixed(1)} ms over ${times.length} frames (${each}; ` +
						`${drawn} nodes in the page)`
				);
			}
		}
		const first = sizes[0];
		const last = sizes[sizes.length - 1];
		for (const all of [false, true]) {
			const ratio = p95[`${all}-${last}`] / p95[`${all}-${first}`];
			console.log(
				`canvas ${all ? 'every element ' : 'visible only  '} p95 ${last} : ${first} = ${ratio.toFixed(2)}`
			);
		}
	}
} finally {
	await browser.close();
	server.close();
}
