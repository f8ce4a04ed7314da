import js from '@eslint/js';
import prettier from 'eslint-config-prettier';
import svelte from 'eslint-plugin-svelte';
import globals from 'globals';
import ts from 'typescript-eslint';
import svelteConfig from './ui/svelte.config.js';

export default ts.config(
	{ ignores: ['**/build/', '**/.svelte-kit/', 'node_modules/'] },
	js.configs.recommended,
	...ts.configs.recommended,
	...svelte.configs.recommended,
	prettier,
	...svelte.configs.prettier,
	{
		languageOptions: { globals: { ...globals.browser, ...globals.node } }
	},
	{
		files: ['**/*.svelte', '**/*.svelte.ts'],
		languageOptions: {
			parserOptions: {
				projectService: true,
				extraFileExtensions: ['.svelte'],
				parser: ts.parser,
				svelteConfig
			}
		}
	},
	{
		// Components get the engine, HTTP, the host check, storage and messages handed down (the
		// page's operations and the app's context, filled in ui/editor/page/app.ts); only the
		// route files that compose the app reach them directly.
		files: ['ui/**/*.svelte'],
		ignores: ['ui/frame/routes/**'],
		rules: {
			'no-restricted-imports': [
				'error',
				{
					paths: [
						{ name: 'svelte-sonner', message: 'Use the notifier of the app context.' },
						{
							name: '$engine',
							allowTypeImports: true,
							message: 'Ask the page, which holds the engine.'
						},
						{ name: '$engine/load', message: 'Ask the page, which holds the engine.' },
						{ name: '$interfaces/host-bridge', allowTypeImports: true, message: 'Ask the page.' },
						{
							name: '$interfaces/local-server',
							allowTypeImports: true,
							message: 'Take a client or source handed down instead of requesting yourself.'
						},
						{
							name: '$interfaces/runtime',
							importNames: ['isDesktop'],
							message: 'Use `desktop` of the app context.'
						}
					],
					patterns: [
						{
							group: [
								'**/projects/client',
								'**/projects/projects',
								'**/sync',
								'**/sync/index',
								'**/sync/synchroniser'
							],
							allowTypeImports: true,
							message: 'Take a client or source handed down instead of requesting yourself.'
						}
					]
				}
			],
			'no-restricted-globals': [
				'error',
				{ name: 'localStorage', message: 'Use `storage` of the app context.' },
				{ name: 'fetch', message: 'Take a client handed down instead of requesting yourself.' }
			]
		}
	}
);
