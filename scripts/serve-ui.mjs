// Serves the built UI (ui/build) on 127.0.0.1 the way the desktop host does: unknown paths
// answer index.html, so every route of the single-page app can be opened directly.
// Usage: node scripts/serve-ui.mjs [port] [--root DIR] [--api ORIGIN]
//   --root DIR     serve another build of the UI (default ui/build)
//   --api ORIGIN   forward /api/* to ORIGIN, as the cloud service does when it serves the UI
import { createServer, request as forward } from 'node:http';
import { readFile } from 'node:fs/promises';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const { values, positionals } = parseArgs({
	allowPositionals: true,
	options: { root: { type: 'string' }, api: { type: 'string' } }
});
const repository = fileURLToPath(new URL('..', import.meta.url));
const root = values.root ? resolve(repository, values.root) : join(repository, 'ui/build');
const port = Number(positionals[0] ?? 4173);
const api = values.api ? new URL(values.api) : undefined;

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

function proxy(request, response) {
	const upstream = forward(
		{
			host: api.hostname,
			port: api.port,
			method: request.method,
			path: request.url,
			headers: { ...request.headers, host: api.host }
		},
		(answer) => {
			response.writeHead(answer.statusCode ?? 502, answer.headers);
			answer.pipe(response);
		}
	);
	upstream.on('error', () => {
		if (!response.headersSent) response.writeHead(502, { 'content-type': 'text/plain' });
		response.end('the API server is not reachable');
	});
	request.pipe(upstream);
}

createServer(async (request, response) => {
	const path = decodeURIComponent(new URL(request.url ?? '/', 'http://localhost').pathname);
	if (api && (path === '/api' || path.startsWith('/api/'))) {
		proxy(request, response);
		return;
	}
	const found = (path !== '/' && (await file(path))) || (await file('index.html'));
	if (!found) {
		response.writeHead(500, { 'content-type': 'text/plain' }).end('ui/build is missing: run make');
		return;
	}
	response.writeHead(200, { 'content-type': found.type }).end(found.body);
}).listen(port, '127.0.0.1', () => {
	console.log(`Pelorant UI on http://127.0.0.1:${port}`);
});
