// The canvas harness: a page of its own, built for benchmarks and screenshots (not the app).
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const at = (path) => fileURLToPath(new URL(path, import.meta.url));

export default defineConfig({
	root: at('.'),
	base: './',
	plugins: [svelte()],
	resolve: {
		alias: {
			$engine: at('../../ui/engine'),
			$editor: at('../../ui/editor'),
			$interfaces: at('../../interfaces'),
			$wasm: at('../../build/wasm/out')
		}
	},
	build: {
		outDir: at('../../build/bench/canvas'),
		emptyOutDir: true,
		target: 'es2022',
		assetsInlineLimit: (file) => (file.endsWith('.wasm') ? false : undefined)
	}
});
