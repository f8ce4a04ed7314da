// Runs benchmark modules (bench/<name>.bench.mjs) in Debian's Chromium, in one page, with
// the WebAssembly engine from build/wasm/out, and prints what they log.
// Usage: node bench/browser/run.mjs name[,name...]
import { chromium } from '@playwright/test';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../..', import.meta.url)).replace(/\/$/, '');
const types = {
	'.html': 'text/html',
	'.js': 'text/javascript',
	'.mjs': 'text/javascript',
	'.json': 'application/json',
	'.wasm': 'application/wasm'
};
// Only the benchmark pages, their modules and the engine build are served.
const served = ['bench/', 'build/wasm/out/', 'node_modules/'];

const server = createServer(async (request, response) => {
	const path = decodeURIComponent(new URL(request.url ?? '/', 'http://localhost').pathname).slice(
		1
	);
	const full = normalize(join(root, path));
	if (!full.startsWith(root + sep) || !served.some((prefix) => path.startsWith(prefix))) {
		response.writeHead(404).end();
		return;
	}
	try {
		const body = await readFile(full);
		response.writeHead(200, { 'content-type': types[extname(full)] ?? 'application/octet-stream' });
		response.end(body);
	} catch {
		response.writeHead(404).end();
	}
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const { port } = server.address();

const browser = await chromium.launch({
	executablePath: '/usr/bin/chromium',
	args: [
		'--no-sandbox',
		'--disable-gpu',
		'--disable-background-networking',
		'--disable-component-update',
		'--disable-sync',
		'--no-first-run'
	]
});
let failed = false;
try {
	const page = await browser.newPage();
	const finished = new Promise((resolve) => {
		page.on('console', (message) => {
			const text = message.text();
			if (text === 'bench:done') resolve();
			else if (text.startsWith('bench:failed')) {
				failed = true;
				console.error(text);
				resolve();
			} else console.log(text);
		});
		page.on('pageerror', (error) => {
			failed = true;
			console.error(error.message);
			resolve();
		});
	});
	await page.goto(`http://127.0.0.1:${port}/bench/browser/index.html?run=${process.argv[2]}`);
	await finished;
	const version = browser.version();
	console.log(`(Chromium ${version})`);
} finally {
	await browser.close();
	server.close();
}
process.exit(failed ? 1 : 0);
