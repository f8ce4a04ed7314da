import { defineConfig } from '@playwright/test';
import { CLOUD_PORT, UI_ORIGIN, UI_PORT } from './support/ports';

// The browser is Debian's Chromium; Playwright's own downloads are never used.
export default defineConfig({
	testDir: '.',
	testMatch: '**/*.e2e.ts',
	fullyParallel: false,
	workers: 1,
	retries: 0,
	timeout: 30_000,
	outputDir: '../build/e2e-results',
	use: {
		baseURL: UI_ORIGIN,
		browserName: 'chromium',
		viewport: { width: 1400, height: 900 },
		launchOptions: {
			executablePath: '/usr/bin/chromium',
			args: [
				'--no-sandbox',
				'--disable-gpu',
				'--disable-background-networking',
				'--disable-component-update',
				'--disable-sync',
				'--no-first-run'
			]
		}
	},
	// The UI built for this suite (its cloud base is the suite's fake cloud service).
	webServer: {
		command: `node e2e/support/serve-e2e-ui.mjs ${UI_PORT} ${CLOUD_PORT}`,
		cwd: '..',
		url: UI_ORIGIN,
		reuseExistingServer: false,
		timeout: 240_000
	}
});
