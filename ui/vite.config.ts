import { sveltekit } from '@sveltejs/kit/vite';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vitest/config';
import { buildSettings } from '../scripts/build-settings.mjs';

export default defineConfig({
	plugins: [sveltekit()],
	define: {
		// Build settings shared with the desktop host (build-settings.json).
		__CLOUD_BASE_URL__: JSON.stringify(buildSettings.cloudBaseUrl)
	},
	resolve: {
		// The WebAssembly engine, built by `make` into build/wasm/out. Types come from
		// engine/module.d.ts, so the generated glue is never type-checked.
		alias: { $wasm: fileURLToPath(new URL('../build/wasm/out', import.meta.url)) }
	},
	server: {
		// interfaces/ and the WebAssembly build live beside ui/.
		fs: { allow: ['..'] }
	},
	build: {
		// The WebAssembly module is fetched, never inlined.
		assetsInlineLimit: (file) => (file.endsWith('.wasm') ? false : undefined)
	},
	test: {
		include: ['**/*.test.ts', '../interfaces/**/*.test.ts'],
		exclude: ['**/node_modules/**', 'build/**', '.svelte-kit/**'],
		environment: 'node'
	}
});
