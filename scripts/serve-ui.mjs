// Serves the built UI (ui/build) on 127.0.0.1 the way the desktop host does: unknown paths
// answer index.html, so every route of the single-page app can be opened directly.
// Usage: node scripts/serve-ui.mjs [port]
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = fileURLToPath(new URL('../ui/build', import.meta.url));
const port = Number(process.argv[2] ?? 4173);

const types = {
	'.html': 'text/html; charset=utf-8',
	'.js': 'text/javascript; charset=utf-8',
	'.css': 'text/css; charset=utf-8',
	'.json': 'application/json',
	'.svg': 'image/svg+xml',
	'.png': 'image/png',
	'.wasm': 'application/wasm',
	'.woff2': 'font/woff2'
};

async function file(path) {
	const full = normalize(join(root, path));
	if (full !== root && !full.startsWith(root + sep)) return undefined;
	try {
		return { body: await readFile(full), type: types[extname(full)] ?? 'application/octet-stream' };
	} catch {
		return undefined;
	}
}

createServer(async (request, response) => {
	const path = decodeURIComponent(new URL(request.url ?? '/', 'http://localhost').pathname);
	const found = (path !== '/' && (await file(path))) || (await file('index.html'));
	if (!found) {
		response.writeHead(500, { 'content-type': 'text/plain' }).end('ui/build is missing: run make');
		return;
	}
	response.writeHead(200, { 'content-type': found.type }).end(found.body);
}).listen(port, '127.0.0.1', () => {
	console.log(`Pelorant UI on http://127.0.0.1:${port}`);
});
