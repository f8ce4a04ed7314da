import { beforeAll, describe, expect, it } from 'vitest';
import type { Engine } from '$engine';
import { testEngine } from '$engine/testing';
import { pngFileName, readDiagramFile } from './diagram-files';
import { readTextFile } from './read';

let engine: Engine;
beforeAll(() => {
	engine = testEngine();
});

describe('diagram files', () => {
	it('reads a YAML file into a new diagram with its toast text', async () => {
		const yaml = [
			'version: "1.2.0"',
			'metadata: { projectName: Shop }',
			'dataPoints: [{ id: p1, label: price, type: number }]',
			'components: []',
			'transforms: []',
			'dataFlow: []'
		].join('\n');
		const result = await readDiagramFile(engine, new File([yaml], 'shop.yml'));
		expect(result.projectName).toBe('Shop');
		expect(result.document.nodes.map((n) => n.id)).toEqual(['p1']);
		expect(result.message.split('\n')[0]).toBe(
			'Imported from YAML: 1 data points, 0 components, 0 transforms, 0 tables, 0 edges.'
		);
	});

	it.each([
		['notes.txt', '{}', 'Unsupported file type. Please use .json (preferred) or .yaml/.yml files.'],
		['broken.json', '{', /^Invalid JSON: JSON parse error: /],
		[
			'empty.json',
			'{"version":"1.2.0","metadata":{},"dataPoints":[]}',
			'Invalid JSON: Spec must contain at least one dataPoint, component, transform, or table'
		],
		['list.yaml', '- a\n- b', 'Cannot import:\nNot a valid YAML object']
	])('refuses %s with the toast text', async (name, text, message) => {
		await expect(readDiagramFile(engine, new File([text], name))).rejects.toThrow(message);
	});

	it('refuses a file above the limit before reading it', async () => {
		const big = new Blob(['x'.repeat(2 << 20)]);
		await expect(readTextFile(big, 1 << 20)).rejects.toThrow(
			'The file is too large to import (2.0 MB; the limit is 1 MB).'
		);
	});

	it.each([
		['Shop', 'pelorant-Shop-2026-03-04.png'],
		['', 'pelorant-canvas-2026-03-04.png']
	])('names the picture of %j', (name, fileName) => {
		expect(pngFileName(name, new Date('2026-03-04T10:00:00Z'))).toBe(fileName);
	});
});
