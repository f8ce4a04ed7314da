// A small WebDriver client for WebKitWebDriver (Debian package webkit2gtk-driver), which
// drives the desktop host's own web view: the host lets an automation session take its
// window when PELORANT_AUTOMATION=1 is in its environment.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

/** A free TCP port on 127.0.0.1 for the driver to listen on. */
export function freePort() {
	return new Promise((resolve, reject) => {
		const server = createServer();
		server.on('error', reject);
		server.listen(0, '127.0.0.1', () => {
			const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
			server.close(() => resolve(port));
		});
	});
}

export class WebDriver {
	/** @param {{ env: NodeJS.ProcessEnv }} options */
	static async start({ env }) {
		const port = await freePort();
		const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
			env,
			stdio: ['ignore', 'pipe', 'pipe']
		});
		const output = { text: '' };
		driver.stdout.on('data', (chunk) => (output.text += chunk));
		driver.stderr.on('data', (chunk) => (output.text += chunk));
		const client = new WebDriver(`http://127.0.0.1:${port}`, driver, output);
		for (let i = 0; i < 100; i++) {
			try {
				await client.request('GET', '/status');
				return client;
			} catch {
				await new Promise((resolve) => setTimeout(resolve, 100));
			}
		}
		driver.kill();
		throw new Error(`WebKitWebDriver did not start: ${output.text}`);
	}

	/**
	 * @param {string} base
	 * @param {import('node:child_process').ChildProcess} driver
	 * @param {{ text: string }} output what the driver and the browser it starts print
	 */
	constructor(base, driver, output) {
		this.base = base;
		this.driver = driver;
		this.output = output;
		/** @type {string | undefined} */
		this.session = undefined;
	}

	/** @param {string} method @param {string} path @param {unknown} [body] */
	async request(method, path, body) {
		const response = await fetch(this.base + path, {
			method,
			headers: { 'content-type': 'application/json' },
			body: body === undefined ? undefined : JSON.stringify(body)
		});
		const answer = await response.json();
		if (!response.ok) {
			throw new Error(`${method} ${path}: ${answer.value?.error}: ${answer.value?.message}`);
		}
		return answer.value;
	}

	/** Starts `binary` (with no arguments) and takes its web view. */
	async open(binary) {
		const value = await this.request('POST', '/session', {
			capabilities: {
				alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: [] } }
			}
		});
		this.session = value.sessionId;
		return value;
	}

	/** @param {string} method @param {string} path @param {unknown} [body] */
	call(method, path, body) {
		return this.request(method, `/session/${this.session}${path}`, body);
	}

	url() {
		return this.call('GET', '/url');
	}

	/** Runs `script` (a function body) in the page and answers its return value. */
	execute(script, ...args) {
		return this.call('POST', '/execute/sync', { script, args });
	}

	/** Runs `script`, a function body whose last argument is the callback to answer with. */
	executeAsync(script, ...args) {
		return this.call('POST', '/execute/async', { script, args });
	}

	/** Calls the host bridge from the page: {ok, value} or {ok: false, error}. */
	invoke(name, args) {
		return this.executeAsync(
			`const [name, args, done] = arguments;
			 window.__PELORANT_HOST__.invoke(name, args).then(
			   (value) => done({ ok: true, value }),
			   (error) => done({ ok: false, error: String(error), type: typeof error }));`,
			name,
			args
		);
	}

	/** @param {string} css */
	async find(css) {
		const element = await this.call('POST', '/element', { using: 'css selector', value: css });
		return Object.values(element)[0];
	}

	/** A real click (pointer events through WebKit's automation). */
	async click(css) {
		const id = await this.find(css);
		await this.call('POST', `/element/${id}/click`, {});
	}

	/** The web view as PNG bytes. */
	async screenshot() {
		return Buffer.from(await this.call('GET', '/screenshot'), 'base64');
	}

	async close() {
		if (this.session) {
			await this.request('DELETE', `/session/${this.session}`).catch(() => {});
			this.session = undefined;
		}
		this.driver.kill();
	}
}
