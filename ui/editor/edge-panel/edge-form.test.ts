import { describe, expect, it } from 'vitest';
import type { DiagramEdge } from '$interfaces/diagram';
import { edgeForm, reversedEdge, savedEdge, type EdgeChangeBody, type EdgeForm } from './edge-form';

const edge = (extra: Partial<DiagramEdge> = {}): DiagramEdge => ({
	id: 'e',
	source: 'a',
	target: 'b',
	type: 'typed',
	sourceHandle: 'source-right',
	targetHandle: 'target-left',
	data: { edgeType: 'flows-to', label: 'feeds' },
	...extra
});

const form = (extra: Partial<EdgeForm> = {}): EdgeForm => ({
	label: 'feeds',
	sourceHandle: 'source-right',
	targetHandle: 'target-left',
	shadowed: false,
	...extra
});

describe('the edge panel', () => {
	it('starts from the edge, with the default sides where it names none', () => {
		expect(edgeForm(edge())).toEqual(form());
		expect(
			edgeForm(edge({ sourceHandle: null, targetHandle: undefined, data: { shadowed: true } }))
		).toEqual(form({ label: '', shadowed: true }));
	});

	it.each([
		[
			'unchanged label: handles only',
			edge(),
			form({ sourceHandle: 'source-bottom' }),
			false,
			{ sourceHandle: 'source-bottom', targetHandle: 'target-left' }
		],
		[
			'label padded but equal: handles only',
			edge(),
			form({ label: '  feeds ' }),
			false,
			{ sourceHandle: 'source-right', targetHandle: 'target-left' }
		],
		[
			'new label, trimmed',
			edge(),
			form({ label: ' pays ' }),
			false,
			{
				sourceHandle: 'source-right',
				targetHandle: 'target-left',
				data: { edgeType: 'flows-to', label: 'pays' }
			}
		],
		[
			'emptied label is removed',
			edge(),
			form({ label: '  ' }),
			false,
			{ sourceHandle: 'source-right', targetHandle: 'target-left', data: { edgeType: 'flows-to' } }
		],
		[
			'at a transform the shadow flag always goes, and unticked drops the placement',
			edge({ data: { label: 'feeds', shadowed: true, shadowPosition: { x: 1, y: 2 } } }),
			form(),
			true,
			{
				sourceHandle: 'source-right',
				targetHandle: 'target-left',
				data: { label: 'feeds', shadowed: false }
			}
		],
		[
			'ticked at a transform',
			edge({ data: undefined }),
			form({ label: '', shadowed: true }),
			true,
			{ sourceHandle: 'source-right', targetHandle: 'target-left', data: { shadowed: true } }
		],
		[
			'a shadow flag away from transforms is not sent',
			edge(),
			form({ shadowed: true }),
			false,
			{ sourceHandle: 'source-right', targetHandle: 'target-left' }
		]
	] as [string, DiagramEdge, EdgeForm, boolean, EdgeChangeBody][])(
		'%s',
		(_name, before, chosen, transformEnd, body) => {
			const change = savedEdge(before, chosen, transformEnd);
			expect(change.body).toEqual(body);
			expect(change.edge).toEqual({
				...before,
				sourceHandle: body.sourceHandle,
				targetHandle: body.targetHandle,
				...(body.data ? { data: body.data } : {})
			});
		}
	);

	it.each([
		[
			'swaps ends and sides',
			edge({ sourceHandle: 'source-bottom', targetHandle: 'target-top' }),
			{ source: 'b', target: 'a', sourceHandle: 'source-top', targetHandle: 'target-bottom' }
		],
		[
			'a handle without the prefix is kept as it is',
			edge({ sourceHandle: 'out', targetHandle: 'target-left' }),
			{ source: 'b', target: 'a', sourceHandle: 'source-left', targetHandle: 'out' }
		],
		[
			'missing handles stay missing',
			edge({ sourceHandle: undefined, targetHandle: undefined }),
			{ source: 'b', target: 'a' }
		]
	])('reversing %s', (_name, before, body) => {
		const change = reversedEdge(before);
		expect(change.body).toEqual(body);
		expect(change.edge).toMatchObject(body);
		expect(change.edge.data).toEqual(before.data);
		if (!('sourceHandle' in body)) expect('sourceHandle' in change.edge).toBe(false);
	});
});
