// The end-to-end suite's UI: built once with the cloud base pointing at the suite's fake cloud
// service (into build/e2e-ui, so the app's own build keeps the real setting), then served
// like the app's, with /api/* forwarded to the fake service for the web-mode pages.
// Usage: node e2e/support/serve-e2e-ui.mjs UI_PORT CLOUD_PORT
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const [uiPort = '4173', cloudPort = '4174'] = process.argv.slice(2);
const repository = fileURLToPath(new URL('../..', import.meta.url));
const out = join(repository, 'build/e2e-ui');
const cloud = `http://127.0.0.1:${cloudPort}`;

// The build is skipped when nothing it is made from has changed since the last one.
const skip = new Set(['node_modules', 'build', '.svelte-kit']);
function* files(dir) {
	for (const entry of readdirSync(dir, { withFileTypes: true })) {
		if (skip.has(entry.name)) continue;
		const path = join(dir, entry.name);
		if (entry.isDirectory()) yield* files(path);
		else yield path;
	}
}
const hash = createHash('sha256').update(cloud);
for (const dir of ['ui', 'interfaces', 'build/wasm/out']) {
	const full = join(repository, dir);
	if (!existsSync(full)) continue;
	for (const path of files(full)) {
		hash.update(`${relative(repository, path)} ${statSync(path).mtimeMs}\n`);
	}
}
for (const name of ['package-lock.json', 'build-settings.json', 'scripts/build-settings.mjs']) {
	hash.update(readFileSync(join(repository, name)));
}
const stamp = join(out, '.inputs');
const wanted = hash.digest('hex');
const current = existsSync(stamp) ? readFileSync(stamp, 'utf8') : '';

if (current !== wanted || !existsSync(join(out, 'index.html'))) {
	console.log(`building the UI for the end-to-end suite (cloud service at ${cloud})`);
	const built = spawnSync('npx', ['vite', 'build', '--logLevel', 'warn'], {
		cwd: join(repository, 'ui'),
		stdio: 'inherit',
		env: { ...process.env, PELORANT_CLOUD_URL: cloud, PELORANT_UI_OUT: out }
	});
	if (built.status !== 0) process.exit(built.status ?? 1);
	writeFileSync(stamp, wanted);
}

const server = spawn(
	process.execPath,
	[join(repository, 'scripts/serve-ui.mjs'), uiPort, '--root', out, '--api', cloud],
	{ stdio: 'inherit' }
);
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => server.kill(signal));
server.on('exit', (code) => process.exit(code ?? 0));
