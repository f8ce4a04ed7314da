// The build settings shared by the UI and the desktop host (build-settings.json), each
// overridable from the environment at build time: PELORANT_CLOUD_URL.
import { readFileSync } from 'node:fs';

const file = JSON.parse(readFileSync(new URL('../build-settings.json', import.meta.url), 'utf8'));

export const buildSettings = {
	/** The cloud service's https origin, without a trailing slash. */
	cloudBaseUrl: (process.env.PELORANT_CLOUD_URL || file.cloudBaseUrl).replace(/\/+$/, '')
};

if (process.argv[1] && import.meta.url.endsWith(process.argv[1].split('/').pop())) {
	// `node scripts/build-settings.mjs cloudBaseUrl` prints one setting (for CMake and shell).
	process.stdout.write(String(buildSettings[process.argv[2]] ?? ''));
}
