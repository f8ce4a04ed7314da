// Builds the UI with Vite into an output folder, unless nothing it is made from has changed
// since the last build there. It is made from ui/ and interfaces/ (build outputs left out),
// the WebAssembly engine in build/wasm/out, the lock file, the build settings and the
// settings given in the environment. Their fingerprint is kept in build/ui-inputs/ (not in
// the output, which the desktop host compiles in whole); it is removed before a build starts
// and written when it succeeded, so a failed or interrupted build is never taken as current.
//
// Usage: node scripts/build-ui.mjs            the app's build, into ui/build
// As a module: await buildUi({ out, env })     true when it built, false when up to date
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
	existsSync,
	mkdirSync,
	readFileSync,
	readdirSync,
	rmSync,
	statSync,
	writeFileSync
} from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repository = fileURLToPath(new URL('..', import.meta.url));
/** The settings the build reads from the environment. */
const settingNames = ['PELORANT_CLOUD_URL'];
const skip = new Set(['node_modules', 'build', '.svelte-kit']);

function* files(dir) {
	for (const entry of readdirSync(dir, { withFileTypes: true })) {
		if (skip.has(entry.name)) continue;
		const path = join(dir, entry.name);
		if (entry.isDirectory()) yield* files(path);
		else yield path;
	}
}

/** The fingerprint of everything a build into `out` with `env` is made from. */
export function uiInputs(out, env) {
	const hash = createHash('sha256');
	hash.update(`${resolve(out)}\n`);
	for (const name of settingNames) hash.update(`${name}=${env[name] ?? ''}\n`);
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
	return hash.digest('hex');
}

/**
 * Builds the UI into `out` (absolute, or relative to the repository) with the environment
 * `env`, unless the last build there was made from the same inputs.
 */
export function buildUi({ out = 'ui/build', env = process.env } = {}) {
	const folder = resolve(repository, out);
	const stamps = join(repository, 'build/ui-inputs');
	const stamp = join(stamps, `${relative(repository, folder).replace(/[^\w.-]+/g, '_')}.sha256`);
	const wanted = uiInputs(folder, env);
	const current = existsSync(stamp) ? readFileSync(stamp, 'utf8') : '';
	if (current === wanted && existsSync(join(folder, 'index.html'))) return false;
	mkdirSync(stamps, { recursive: true });
	rmSync(stamp, { force: true });
	const built = spawnSync('npx', ['vite', 'build', '--logLevel', 'warn'], {
		cwd: join(repository, 'ui'),
		stdio: 'inherit',
		env: { ...env, PELORANT_UI_OUT: folder }
	});
	if (built.status !== 0) throw new Error(`the UI build failed (status ${built.status})`);
	writeFileSync(stamp, wanted);
	return true;
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
	try {
		const built = buildUi();
		console.log(built ? 'UI built into ui/build' : 'UI in ui/build is up to date');
	} catch (error) {
		console.error(`build-ui: ${error.message}`);
		process.exit(1);
	}
}
