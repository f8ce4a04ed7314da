import { describe, expect, it } from 'vitest';
import { contentFingerprint, fingerprintText, hashText, holdsUnsavedWork } from './fingerprint';

describe('hashText', () => {
	it.each([
		// 97 × 31 + 98 = 3105 = 0xc21
		{ text: 'ab', expected: 'c21' },
		{ text: '', expected: '0' },
		// One emoji is two UTF-16 code units: 0xd83d × 31 + 0xde00 = 0x1b0d63.
		{ text: '😀', expected: '1b0d63' }
	])('hashes "$text" to $expected', ({ text, expected }) => {
		expect(hashText(text)).toBe(expected);
	});

	it('wraps to a signed 32-bit value and writes negatives with a minus sign', () => {
		// Computed independently (arbitrary-precision arithmetic modulo 2^32).
		expect(
			hashText(
				'{"nodes":[],"edges":[],"screens":[],"subviews":[],"hiddenNodeTypes":[],"projectName":"Untitled Project"}'
			)
		).toBe('-3f04996d');
	});
});

describe('contentFingerprint', () => {
	const node = {
		id: 'n1',
		type: 'datapoint',
		position: { x: 1, y: 2 },
		data: { label: 'Émail' },
		selected: true,
		measured: { width: 150, height: 60 },
		class: 'pinned'
	};

	it('reduces nodes and edges to their saved fields, in a fixed key order', () => {
		expect(
			fingerprintText({
				nodes: [node],
				edges: [],
				projectName: 'Shop',
				editorMode: 'strict'
			} as never)
		).toBe(
			'{"nodes":[{"id":"n1","type":"datapoint","position":{"x":1,"y":2},"data":{"label":"Émail"}}],' +
				'"edges":[],"screens":[],"subviews":[],"hiddenNodeTypes":[],"projectName":"Shop"}'
		);
		expect(contentFingerprint({ nodes: [node], edges: [], projectName: 'Shop' })).toBe('-3147a0b6');
	});

	it('keeps the edge fields that are saved and drops the drawing state', () => {
		const edge = {
			id: 'e1',
			source: 'a',
			target: 'b',
			sourceHandle: 'source-right',
			targetHandle: null,
			type: 'typed',
			data: { edgeType: 'flows-to' },
			markerEnd: { type: 'arrowclosed' },
			animated: true
		};
		const text = fingerprintText({ nodes: [], edges: [edge], projectName: '' });
		expect(JSON.parse(text).edges).toEqual([
			{
				id: 'e1',
				source: 'a',
				target: 'b',
				sourceHandle: 'source-right',
				targetHandle: null,
				type: 'typed',
				data: { edgeType: 'flows-to' }
			}
		]);
	});

	it('changes with the content and the name, not with selection or size', () => {
		const base = { nodes: [node], edges: [], projectName: 'Shop' };
		const same = contentFingerprint(base);
		expect(contentFingerprint({ ...base, nodes: [{ ...node, selected: false }] })).toBe(same);
		expect(contentFingerprint({ ...base, projectName: 'Shop 2' })).not.toBe(same);
		expect(contentFingerprint({ ...base, hiddenNodeTypes: ['image'] })).not.toBe(same);
		expect(
			contentFingerprint({ ...base, nodes: [{ ...node, position: { x: 1, y: 3 } }] })
		).not.toBe(same);
	});
});

describe('holdsUnsavedWork', () => {
	const empty = { nodes: [], edges: [], projectName: 'Untitled Project' };
	const full = {
		nodes: [{ id: 'n', type: 'datapoint', position: { x: 0, y: 0 }, data: {} }],
		edges: [],
		projectName: 'Shop'
	};
	const stored = contentFingerprint(full);
	it.each([
		{ case: 'an empty diagram never', content: empty, id: null, saved: null, expected: false },
		{
			case: 'an empty diagram of a project (deletions only)',
			content: empty,
			id: 'p',
			saved: stored,
			expected: false
		},
		{
			case: 'screens alone are work',
			content: { ...empty, screens: [{ id: 's', name: 'Home' }] },
			id: null,
			saved: null,
			expected: true
		},
		{ case: 'a diagram in no project', content: full, id: null, saved: stored, expected: true },
		{ case: 'a project as stored', content: full, id: 'p', saved: stored, expected: false },
		{
			case: 'a project renamed since',
			content: { ...full, projectName: 'Shop 2' },
			id: 'p',
			saved: stored,
			expected: true
		},
		{
			case: 'a project not known to be stored',
			content: full,
			id: 'p',
			saved: null,
			expected: true
		}
	])('$case: $expected', ({ content, id, saved, expected }) => {
		expect(holdsUnsavedWork(content, id, saved)).toBe(expected);
	});
});
