// The end-to-end suite's UI: built once with the cloud base pointing at the suite's fake cloud
// service (into build/e2e-ui, so the app's own build keeps the real setting), then served
// like the app's, with /api/* forwarded to the fake service for the web-mode pages.
// Usage: node e2e/support/serve-e2e-ui.mjs UI_PORT CLOUD_PORT
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildUi } from '../../scripts/build-ui.mjs';

const [uiPort = '4173', cloudPort = '4174'] = process.argv.slice(2);
const repository = fileURLToPath(new URL('../..', import.meta.url));
const out = join(repository, 'build/e2e-ui');
const cloud = `http://127.0.0.1:${cloudPort}`;

// The build is skipped when nothing it is made from has changed since the last one.
try {
	if (buildUi({ out, env: { ...process.env, PELORANT_CLOUD_URL: cloud } })) {
		console.log(`built the UI for the end-to-end suite (cloud service at ${cloud})`);
	}
} catch (error) {
	console.error(error.message);
	process.exit(1);
}

const server = spawn(
	process.execPath,
	[join(repository, 'scripts/serve-ui.mjs'), uiPort, '--root', out, '--api', cloud],
	{ stdio: 'inherit' }
);
for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => server.kill(signal));
server.on('exit', (code) => process.exit(code ?? 0));
