import { defineConfig } from '@playwright/test';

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
		baseURL: 'http://127.0.0.1:4173',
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
	webServer: {
		command: 'node scripts/serve-ui.mjs 4173',
		cwd: '..',
		url: 'http://127.0.0.1:4173',
		reuseExistingServer: false,
		timeout: 30_000
	}
});
