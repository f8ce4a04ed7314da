// What the browser benchmarks share: Debian's Chromium with the machine's flags, and a
// static file server on an ephemeral port for the pages they load.
import { chromium } from '@playwright/test';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';

const types = {
	'.html': 'text/html',
	'.js': 'text/javascript',
	'.mjs': 'text/javascript',
	'.css': 'text/css',
	'.json': 'application/json',
	'.wasm': 'application/wasm'
};

/**
 * Serves the files under `root` whose paths start with one of `prefixes` (all when empty) on
 * 127.0.0.1; resolves to the server and its origin.
 */
export async function serveFiles(root, prefixes = []) {
	const base = root.replace(/\/$/, '');
	const server = createServer(async (request, response) => {
		const url = new URL(request.url ?? '/', 'http://localhost');
		const path = decodeURIComponent(url.pathname).slice(1) || 'index.html';
		const full = normalize(join(base, path));
		if (
			!full.startsWith(base + sep) ||
			(prefixes.length > 0 && !prefixes.some((prefix) => path.startsWith(prefix)))
		) {
			response.writeHead(404).end();
			return;
		}
		try {
			const body = await readFile(full);
			response.writeHead(200, {
				'content-type': types[extname(full)] ?? 'application/octet-stream'
			});
			response.end(body);
		} catch {
			response.writeHead(404).end();
		}
	});
	await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
	return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

export function launchChromium() {
	return chromium.launch({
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
}
