// The desktop host end to end, under Xvfb: the real pelorant-desktop starts from a bundle
// folder with a stand-in desktop-server beside it, frees port 3456, starts the server, loads
// the compiled-in UI, and answers page scripts through its bridge. Driven by WebKitWebDriver.
//
// Runs under `xvfb-run` and `flock /tmp/pelorant-e2e.lock` (port 3456 is fixed): see
// scripts/test-all.mjs.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import {
	chmodSync,
	copyFileSync,
	existsSync,
	mkdirSync,
	mkdtempSync,
	readFileSync,
	rmSync,
	statSync,
	writeFileSync
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { WebDriver } from './webdriver.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
const host = join(root, 'build/native/src/pelorant-desktop');
const shots = join(root, 'build/host-e2e');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, check, timeout = 15_000) {
	const end = Date.now() + timeout;
	for (;;) {
		const value = await check();
		if (value) return value;
		if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
		await sleep(100);
	}
}

const readJson = (path) => {
	try {
		return JSON.parse(readFileSync(path, 'utf8'));
	} catch {
		return undefined;
	}
};

const alive = (pid) => {
	try {
		process.kill(pid, 0);
		return true;
	} catch {
		return false;
	}
};

/** A folder laid out like the installed app: the host with a stand-in local server. */
function makeBundle(folder, { withServer = true } = {}) {
	mkdirSync(folder, { recursive: true });
	copyFileSync(host, join(folder, 'pelorant-desktop'));
	chmodSync(join(folder, 'pelorant-desktop'), 0o755);
	if (withServer) {
		copyFileSync(join(root, 'e2e/host/desktop-server.mjs'), join(folder, 'desktop-server'));
		chmodSync(join(folder, 'desktop-server'), 0o755);
	}
	return join(folder, 'pelorant-desktop');
}

/** The host's environment: its own home and data folders, a stub system opener first on PATH. */
function environment(work) {
	const bin = join(work, 'bin');
	mkdirSync(bin, { recursive: true });
	writeFileSync(
		join(bin, 'xdg-open'),
		'#!/bin/sh\n# Records each call: the number of arguments, then each one on its own line.\n' +
			'printf \'%s\\n\' "$#" "$@" >> "$PELORANT_TEST_OPENED"\n'
	);
	chmodSync(join(bin, 'xdg-open'), 0o755);
	for (const folder of ['home', 'data', 'cache', 'config'])
		mkdirSync(join(work, folder), { recursive: true });
	return {
		...process.env,
		PATH: `${bin}:${process.env.PATH}`,
		HOME: join(work, 'home'),
		XDG_DATA_HOME: join(work, 'data'),
		XDG_CACHE_HOME: join(work, 'cache'),
		XDG_CONFIG_HOME: join(work, 'config'),
		PELORANT_TEST_RECORD: join(work, 'server.json'),
		PELORANT_TEST_OPENED: join(work, 'opened.txt'),
		PELORANT_AUTOMATION: '1'
	};
}

const opened = (work) => {
	const text = existsSync(join(work, 'opened.txt'))
		? readFileSync(join(work, 'opened.txt'), 'utf8')
		: '';
	const lines = text.split('\n').slice(0, -1);
	const calls = [];
	for (let i = 0; i < lines.length;) {
		const count = Number(lines[i]);
		calls.push(lines.slice(i + 1, i + 1 + count));
		i += 1 + count;
	}
	return calls;
};

describe('the desktop host in its window', () => {
	const work = mkdtempSync(join(tmpdir(), 'pelorant-host-e2e-'));
	const env = environment(work);
	/** @type {WebDriver} */
	let driver;
	/** @type {import('node:child_process').ChildProcess} */
	let leftover;
	let leftoverEnd;

	before(async () => {
		// A leftover local server from an earlier run holds the port.
		leftover = spawn(
			process.execPath,
			['-e', "require('net').createServer().listen(3456, '127.0.0.1', () => console.log('up'))"],
			{ stdio: ['ignore', 'pipe', 'inherit'] }
		);
		leftoverEnd = new Promise((resolve) =>
			leftover.on('exit', (code, signal) => resolve({ code, signal }))
		);
		await new Promise((resolve) => leftover.stdout.once('data', resolve));

		driver = await WebDriver.start({ env });
		await driver.open(makeBundle(join(work, 'bundle')));
		await until(
			'the UI page',
			async () => driver.execute("return document.querySelector('h1')?.textContent === 'Pelorant'"),
			60_000
		);
	});

	after(async () => {
		await driver?.close();
		leftover?.kill('SIGKILL');
		const record = readJson(join(work, 'server.json'));
		if (record?.pid && alive(record.pid)) process.kill(record.pid, 'SIGKILL');
		rmSync(work, { recursive: true, force: true });
	});

	test('frees port 3456, starts the desktop-server beside it and prints the start-up line', async () => {
		assert.deepEqual(await leftoverEnd, { code: null, signal: 'SIGKILL' });
		await until('the start-up line', () =>
			driver.output.text.includes('Desktop server sidecar started (v4.3.0)\n')
		);
		const record = await until('the server to listen', () => {
			const r = readJson(join(work, 'server.json'));
			return r?.listening && r.stdinClosedAt !== null ? r : undefined;
		});
		assert.equal(record.version, '4.3.0');
		// End-of-file on standard input straight away.
		assert.ok(record.stdinClosedAt < 5000, `stdin closed after ${record.stdinClosedAt} ms`);
	});

	test('shows the compiled-in UI at pelorant://localhost/', async () => {
		assert.equal(await driver.url(), 'pelorant://localhost/');
		const state = await driver.execute(
			`return { title: document.title, kinds: document.querySelectorAll('li').length,
			          host: typeof window.__PELORANT_HOST__?.invoke }`
		);
		// The engine loaded (WebAssembly compiled under the page's policy) and filled the lists.
		assert.ok(state.kinds > 5, `only ${state.kinds} list items`);
		assert.equal(state.host, 'function');
		assert.equal(state.title, 'Pelorant');
	});

	test('answers bridge calls from the page', async () => {
		assert.deepEqual(await driver.invoke('app:version', {}), { ok: true, value: '4.3.0' });
		assert.deepEqual(await driver.invoke('app:identifier'), {
			ok: true,
			value: 'com.pelorant.desktop'
		});
		assert.deepEqual(await driver.invoke('window:title'), { ok: true, value: 'Pelorant' });
		const size = await driver.invoke('window:inner_size');
		assert.equal(size.ok, true);
		assert.deepEqual(
			{ width: size.value.width, height: size.value.height },
			{ width: 1400, height: 900 }
		);
	});

	test('refuses what the permission set does not grant, with an error text', async () => {
		const cases = [
			['fs:read_file', { path: '/etc/passwd' }, 'Unknown command "fs:read_file"'],
			[
				'process:spawn',
				{ program: '/bin/sh', args: ['-c', 'true'] },
				'only the bundled desktop-server'
			],
			['opener:open_url', { url: 'file:///etc/passwd' }, 'cannot be opened'],
			['http:send', { requestId: 'r1', url: 'https://example.com/' }, 'outside the allowed URLs'],
			['open_url', {}, 'open_url: the argument "url" must be a string']
		];
		for (const [name, args, text] of cases) {
			const answer = await driver.invoke(name, args);
			assert.equal(answer.ok, false, name);
			assert.equal(answer.type, 'string', `${name} rejects with a plain text`);
			assert.ok(answer.error.includes(text), `${name}: ${answer.error}`);
		}
		assert.deepEqual(opened(work), []);
	});

	test('serves pages with the content-security policy and other files without it', async () => {
		const index = readFileSync(join(root, 'ui/build/index.html'), 'utf8');
		const inline = [...index.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
		assert.equal(inline.length, 1);
		const hash = `'sha256-${createHash('sha256').update(inline[0]).digest('base64')}'`;

		const headers = await driver.executeAsync(
			`const done = arguments[0];
			 Promise.all(['/', '/projects', '/_app/version.json'].map((path) =>
			   fetch(path).then((r) => [path, r.headers.get('content-security-policy'), r.headers.get('content-type')])))
			 .then(done, (e) => done(String(e)));`
		);
		const [page, route, version] = headers;
		assert.ok(
			page[1].includes(`script-src 'self' 'unsafe-inline' 'unsafe-eval' 'sha256-`),
			page[1]
		);
		assert.ok(page[1].includes(hash), `the page's inline script hash ${hash} is in ${page[1]}`);
		assert.ok(
			page[1].includes("connect-src 'self' ipc://localhost http://localhost:3456"),
			page[1]
		);
		assert.equal(page[2], 'text/html');
		assert.equal(route[1], page[1], 'a client-side route answers the page with its policy');
		assert.equal(version[1], null, 'no policy on /_app/version.json');
		assert.equal(version[2], 'application/json');
	});

	test('the policy blocks other local ports and lets the local server through', async () => {
		const outcome = await driver.executeAsync(
			`const done = arguments[0];
			 const blocked = [];
			 document.addEventListener('securitypolicyviolation', (e) => blocked.push(e.blockedURI));
			 Promise.allSettled([
			   fetch('http://127.0.0.1:9/').then((r) => r.status),
			   fetch('http://localhost:3456/api/app/status').then((r) => r.json()),
			 ]).then((results) => setTimeout(() => done({ results, blocked }), 200));`
		);
		assert.equal(outcome.results[0].status, 'rejected');
		assert.ok(
			outcome.blocked.some((uri) => uri.startsWith('http://127.0.0.1:9')),
			JSON.stringify(outcome)
		);
		assert.deepEqual(outcome.results[1], { status: 'fulfilled', value: { firstLaunch: false } });
	});

	test('the HTTP client reaches the local server and hands the body over once', async () => {
		const sent = await driver.invoke('http:send', {
			requestId: 'status-1',
			url: 'http://localhost:3456/api/app/status',
			headers: [['Accept', 'application/json']]
		});
		assert.equal(sent.ok, true, sent.error);
		assert.equal(sent.value.status, 200);
		assert.equal(sent.value.url, 'http://localhost:3456/api/app/status');
		assert.ok(
			sent.value.headers.some(
				([name, value]) => /content-type/i.test(name) && value === 'application/json'
			)
		);
		const body = await driver.invoke('http:read_body', { requestId: 'status-1' });
		assert.equal(Buffer.from(body.value, 'base64').toString(), '{"firstLaunch":false}');
		const again = await driver.invoke('http:read_body', { requestId: 'status-1' });
		assert.equal(again.ok, false);
		const badHeader = await driver.invoke('http:send', {
			requestId: 'status-2',
			url: 'http://localhost:3456/api/app/status',
			headers: [['X-Evil', 'a\r\nHost: elsewhere']]
		});
		assert.equal(badHeader.ok, false);
		assert.match(badHeader.error, /line break/);
	});

	test('keeps the session store auth.json in the app data folder, readable by the user only', async () => {
		const rid = await driver.invoke('store:load', { path: 'auth.json' });
		assert.equal(rid.ok, true);
		const token = { ok: true, value: null };
		assert.deepEqual(
			await driver.invoke('store:set', { rid: rid.value, key: 'token', value: 'abc' }),
			token
		);
		await driver.invoke('store:set', { rid: rid.value, key: 'userId', value: 'u-1' });
		assert.deepEqual(await driver.invoke('store:save', { rid: rid.value }), token);
		const file = join(work, 'data/com.pelorant.desktop/auth.json');
		assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { token: 'abc', userId: 'u-1' });
		assert.equal(statSync(file).mode & 0o777, 0o600);
		assert.deepEqual(await driver.invoke('store:get', { rid: rid.value, key: 'token' }), {
			ok: true,
			value: { exists: true, value: 'abc' }
		});
	});

	test('a target="_blank" web link opens with the system and the page stays; an ftp one does not', async () => {
		await driver.execute(
			`for (const [id, href] of [['ftp', 'ftp://example.com/file'], ['web', 'https://example.com/docs?a=1&b=two words']]) {
			   const a = document.createElement('a');
			   a.id = id; a.href = href; a.target = '_blank'; a.textContent = id;
			   a.style = 'display:block;font-size:24px';
			   document.querySelector('main').append(a);
			 }`
		);
		await driver.click('#ftp');
		await driver.click('#web');
		const calls = await until('the opener', () => (opened(work).length ? opened(work) : undefined));
		await sleep(300);
		assert.deepEqual(opened(work), [['https://example.com/docs?a=1&b=two%20words']]);
		assert.equal(await driver.url(), 'pelorant://localhost/');
		assert.equal(calls.length, 1);
	});

	test('open_url hands the address to the system opener as one argument', async () => {
		const before = opened(work).length;
		const url = 'https://cloud.pelorant.app/download?platform=linux&arch=x64';
		assert.deepEqual(await driver.invoke('open_url', { url }), { ok: true, value: null });
		const calls = await until('the opener', () =>
			opened(work).length > before ? opened(work) : undefined
		);
		assert.deepEqual(calls.at(-1), [url]);
	});

	test('configure_claude_code writes into the home folder', async () => {
		const answer = await driver.invoke('configure_claude_code', {});
		const home = join(work, 'home');
		assert.deepEqual(answer, {
			ok: true,
			value:
				`MCP configured at ${home}/.claude.json\n` +
				`Plugin marketplace registered at ${home}/.claude/plugins/known_marketplaces.json`
		});
		const config = JSON.parse(readFileSync(join(home, '.claude.json'), 'utf8'));
		assert.deepEqual(config.mcpServers.pelorant.args, ['-y', 'pelorant-mcp']);
	});

	test('takes a screenshot of the window', async () => {
		mkdirSync(shots, { recursive: true });
		const png = await driver.screenshot();
		writeFileSync(join(shots, 'window.png'), png);
		execFileSync('import', ['-window', 'root', join(shots, 'screen.png')]);
		const [width, height, colours] = execFileSync('identify', [
			'-format',
			'%w %h %k',
			join(shots, 'window.png')
		])
			.toString()
			.split(' ')
			.map(Number);
		assert.equal(width, 1400);
		assert.ok(height > 800 && height <= 900, `height ${height}`);
		assert.ok(colours > 20, `a blank window has few colours, this one has ${colours}`);
	});

	test('closing the window ends the host and leaves the local server running', async () => {
		const record = readJson(join(work, 'server.json'));
		await driver.close();
		await sleep(500);
		assert.ok(alive(record.pid), 'desktop-server still runs');
	});
});

describe('the desktop host failing to start', () => {
	const work = mkdtempSync(join(tmpdir(), 'pelorant-host-fail-'));
	after(() => rmSync(work, { recursive: true, force: true }));

	/** Runs the host directly (no driver) and answers how it ended. */
	const run = (binary, env) =>
		new Promise((resolve) => {
			const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
			let stdout = '';
			let stderr = '';
			child.stdout.on('data', (c) => (stdout += c));
			child.stderr.on('data', (c) => (stderr += c));
			const timer = setTimeout(() => child.kill('SIGKILL'), 30_000);
			child.on('exit', (code, signal) => {
				clearTimeout(timer);
				resolve({ code, signal, stdout, stderr });
			});
		});

	test('without desktop-server beside it, it ends with "failed to spawn desktop-server sidecar"', async () => {
		const env = { ...environment(work), PELORANT_AUTOMATION: '' };
		const result = await run(makeBundle(join(work, 'bundle'), { withServer: false }), env);
		assert.notEqual(result.code, 0);
		assert.match(
			result.stderr,
			/^failed to spawn desktop-server sidecar: .*desktop-server: No such file or directory$/m
		);
		assert.equal(result.stdout, '');
	});

	test('without a display, it ends with "error while running Pelorant Desktop"', async () => {
		const env = { ...environment(work), PELORANT_AUTOMATION: '' };
		delete env.DISPLAY;
		delete env.WAYLAND_DISPLAY;
		const result = await run(makeBundle(join(work, 'bundle2')), env);
		assert.notEqual(result.code, 0);
		assert.match(result.stderr, /^error while running Pelorant Desktop: /m);
	});
});
