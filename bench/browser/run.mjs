// Runs benchmark modules (bench/<name>.bench.mjs) in Debian's Chromium, in one page, with
// the WebAssembly engine from build/wasm/out, and prints what they log.
// Usage: node bench/browser/run.mjs name[,name...]
import { fileURLToPath } from 'node:url';
import { launchChromium, serveFiles } from '../lib/browser.mjs';
import { host } from './host.mjs';

const root = fileURLToPath(new URL('../..', import.meta.url));
// Only the benchmark pages, their modules, the engine build and the editor's merging of
// the engine's answers are served.
const { server, origin } = await serveFiles(root, [
	'bench/',
	'build/wasm/out/',
	'node_modules/',
	'ui/engine/answer-changes.js'
]);
const browser = await launchChromium();
let failed = false;
try {
	const page = await browser.newPage();
	await page.exposeFunction('benchHost', (name, arg) => {
		if (!Object.hasOwn(host, name)) throw new Error(`no host helper "${name}"`);
		return host[name](arg);
	});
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
	await page.goto(`${origin}/bench/browser/index.html?run=${process.argv[2]}`);
	await finished;
	const version = browser.version();
	console.log(`(Chromium ${version})`);
} finally {
	await browser.close();
	server.close();
}
process.exit(failed ? 1 : 0);
