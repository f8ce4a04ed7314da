/**
 * The engine's case tables (engine/cases/*.json), run through the WebAssembly module. The
 * native suite runs the same files; both must give the same answers.
 */
import { readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { EngineError } from './engine';
import { testEngine } from './testing';

interface CaseFile {
	method: string;
	fixture?: unknown;
	cases: {
		name: string;
		method?: string;
		args?: object;
		/**
		 * The arguments' JSON text, for text a case file cannot hold as a value (a lone
		 * surrogate). JSON.stringify writes such a string back as the same escape.
		 */
		argsText?: string;
		expect?: unknown;
		error?: string;
		/** The error's exact message, when given. */
		message?: string;
	}[];
}

const casesDir = fileURLToPath(new URL('../../engine/cases', import.meta.url));
const files = readdirSync(casesDir)
	.filter((name) => name.endsWith('.json'))
	.sort();

for (const file of files) {
	const table = JSON.parse(readFileSync(`${casesDir}/${file}`, 'utf8')) as CaseFile;
	describe(file.replace(/\.json$/, ''), () => {
		it.each(table.cases)('$name', (c) => {
			const engine = testEngine();
			if (table.fixture !== undefined) engine.call('setDocument', { document: table.fixture });
			const args = c.argsText !== undefined ? (JSON.parse(c.argsText) as object) : c.args;
			const run = () => engine.call(c.method ?? table.method, args ?? {});
			if (c.error !== undefined) {
				expect(run).toThrow(EngineError);
				try {
					run();
				} catch (e) {
					expect((e as EngineError).code).toBe(c.error);
					if (c.message !== undefined) expect((e as EngineError).message).toBe(c.message);
				}
			} else {
				expect(run()).toEqual(c.expect);
			}
			engine.dispose();
		});
	});
}
