/**
 * Specification files through the WebAssembly engine: the golden files (the same the native
 * suite checks), the text being exactly what JSON.stringify(value, null, 2) writes, the held
 * document, and hostile files that must give a clear error.
 */
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { DiagramDocument } from '$interfaces/diagram';
import type { SpecFormat } from '$interfaces/specfile';
import { EngineError, type Engine } from './engine';
import { testEngine } from './testing';

const golden = fileURLToPath(new URL('../../engine/cases/golden/', import.meta.url));
const read = (name: string) => readFileSync(golden + name, 'utf8');
const readGolden = (name: string) => read(name).replace(/\n$/, '');

interface Manifest {
	exports: {
		name: string;
		document: string;
		projectName: string;
		mode?: 'strict' | 'design';
		file: string;
		reimported: string;
	}[];
	imports: {
		name: string;
		file: string;
		format: SpecFormat;
		mode?: 'strict' | 'design';
		exported: string;
	}[];
}
const manifest = JSON.parse(read('manifest.json')) as Manifest;

function withEngine<T>(run: (engine: Engine) => T): T {
	const engine = testEngine();
	try {
		return run(engine);
	} finally {
		engine.dispose();
	}
}

function reexport(text: string, format: SpecFormat, mode?: 'strict' | 'design'): string {
	return withEngine((engine) => {
		const imported = engine.importSpec(text, { format });
		return engine.exportSpec({
			document: imported.document,
			projectName: imported.projectName,
			mode
		}).text;
	});
}

describe('specification file golden files', () => {
	it.each(manifest.exports)('$name', (entry) => {
		const document = JSON.parse(read(entry.document)) as DiagramDocument;
		const written = withEngine(
			(engine) =>
				engine.exportSpec({ document, projectName: entry.projectName, mode: entry.mode }).text
		);
		expect(written).toBe(readGolden(entry.file));
		expect(JSON.stringify(JSON.parse(written), null, 2)).toBe(written);
		const rewritten = reexport(written, 'json', entry.mode);
		expect(rewritten).toBe(readGolden(entry.reimported));
		expect(reexport(rewritten, 'json', entry.mode)).toBe(rewritten);
	});

	it.each(manifest.imports)('$name', (entry) => {
		const written = reexport(read(entry.file), entry.format, entry.mode);
		expect(written).toBe(readGolden(entry.exported));
		expect(JSON.stringify(JSON.parse(written), null, 2)).toBe(written);
		expect(reexport(written, 'json', entry.mode)).toBe(written);
	});
});

describe('specification file methods', () => {
	it('exports the held document and reads a file by its name', () => {
		withEngine((engine) => {
			engine.setDocument(JSON.parse(read('shop.document.json')) as DiagramDocument);
			const exported = engine.exportSpec({ projectName: 'Shop', mode: 'strict' });
			expect(exported.fileName).toBe('pelorant-2026-01-01.json');
			expect(exported.text).toBe(readGolden('shop.spec.json'));
			expect(engine.specFile({ projectName: 'Shop', mode: 'strict' })).toEqual(
				JSON.parse(exported.text)
			);

			const imported = engine.importSpec(read('handwritten.yaml'), { fileName: 'signup.yml' });
			expect(imported.format).toBe('yaml');
			expect(imported.projectName).toBe('Newsletter sign-up');
			expect(imported.statistics).toEqual({
				dataPoints: 3,
				components: 1,
				transforms: 1,
				tables: 1,
				actors: 0,
				edges: 5,
				skippedEdges: 0,
				skippedNodes: 0
			});
			expect(imported.message).toBe(
				'Imported from YAML: 3 data points, 1 components, 1 transforms, 1 tables, 5 edges.'
			);
			// The import is a new diagram: the held document is untouched until it is set.
			expect(engine.call<DiagramDocument>('getDocument').nodes).toHaveLength(9);
		});
	});

	function refusal(text: string, format: SpecFormat): string {
		return withEngine((engine) => {
			try {
				engine.importSpec(text, { format });
			} catch (e) {
				expect(e).toBeInstanceOf(EngineError);
				expect((e as EngineError).code).toBe('bad-file');
				return (e as EngineError).message;
			}
			throw new Error('the file was accepted');
		});
	}

	it('refuses hostile files with a clear message', () => {
		const deep = '['.repeat(3 << 20);
		expect(refusal(deep, 'json')).toBe(
			'Invalid JSON: JSON parse error: nested deeper than 256 levels (at line 1, column 257)'
		);
		expect(refusal(deep, 'yaml')).toBe(
			'Invalid YAML: Nesting deeper than 256 levels at line 1, column 257'
		);
		expect(refusal('- '.repeat(100000), 'yaml')).toBe(
			'Invalid YAML: Nesting deeper than 256 levels at line 1, column 513'
		);
		const huge = 'version: 1\n#' + 'x'.repeat(17 << 20);
		expect(refusal(huge, 'yaml')).toBe(
			'The file is too large to import (17.0 MB; the limit is 16 MB).'
		);
		let bomb = 'version: 1\na0: &a0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n';
		for (let i = 1; i < 10; i++) {
			bomb += `a${i}: &a${i} [${Array(10)
				.fill(`*a${i - 1}`)
				.join(', ')}]\n`;
		}
		expect(refusal(bomb, 'yaml')).toMatch(
			/^Invalid YAML: Aliases repeat too much data \(more than 16 MiB\) at line \d+, column \d+$/
		);
	});
});
