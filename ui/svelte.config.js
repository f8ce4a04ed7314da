import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

const out = process.env.PELORANT_UI_OUT || 'build';

/** @type {import('@sveltejs/kit').Config} */
const config = {
	preprocess: vitePreprocess(),
	kit: {
		// A single-page app: every route is rendered in the browser from index.html. Builds with
		// other settings (the end-to-end suite's) go elsewhere through PELORANT_UI_OUT.
		adapter: adapter({ pages: out, assets: out, fallback: 'index.html', strict: true }),
		files: {
			src: '.',
			routes: 'frame/routes',
			appTemplate: 'frame/app.html',
			errorTemplate: 'frame/error.html',
			params: 'frame/params',
			lib: 'lib',
			assets: 'static'
		},
		typescript: {
			// The built site lives inside ui/ and is not ours to type-check.
			config: (config) => ({ ...config, exclude: [...(config.exclude ?? []), '../build/**'] })
		},
		alias: {
			$editor: 'editor',
			$engine: 'engine',
			$frame: 'frame',
			$interfaces: '../interfaces'
		}
	}
};

export default config;
