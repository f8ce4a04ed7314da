import { describe, expect, it } from 'vitest';
import type { DiagramDocument, DiagramNode, DocumentPatch } from '$interfaces/diagram';
import { applyPatch, composePatches } from './patch';

const node = (id: string, label: string): DiagramNode => ({
	id,
	type: 'datapoint',
	position: { x: 0, y: 0 },
	data: { label }
});

const start: DiagramDocument = {
	nodes: [node('a', 'A'), node('b', 'B'), node('c', 'C')],
	edges: [],
	screens: [],
	subviews: [],
	hiddenNodeTypes: []
};

const oneByOne = (patches: DocumentPatch[]) => patches.reduce(applyPatch, start);
const composed = (patches: DocumentPatch[]) => composePatches(patches).reduce(applyPatch, start);

// A small deterministic generator, so that a failure can be replayed from its seed.
function random(seed: number) {
	let state = seed;
	return (n: number) => {
		state = (state * 1103515245 + 12345) % 2147483648;
		return state % n;
	};
}

describe('composed patches', () => {
	it.each([
		[
			'an edit of a new record keeps its place among the new ones',
			[
				{ upsertNodes: [node('x', '1')] },
				{ upsertNodes: [node('y', '1')] },
				{ upsertNodes: [node('x', '2')] }
			]
		],
		[
			'a record removed and added again comes last',
			[
				{ upsertNodes: [node('x', '1')] },
				{ upsertNodes: [node('y', '1')] },
				{ removeNodes: ['x'] },
				{ upsertNodes: [node('x', '2')] }
			]
		],
		[
			'a removal in the same patch as the upsert of that record',
			[
				{ removeNodes: ['a'], upsertNodes: [node('a', 'again')] },
				{ upsertNodes: [node('b', 'B2')] }
			]
		],
		[
			'a record made and removed leaves nothing',
			[{ upsertNodes: [node('x', '1')] }, { removeNodes: ['x'] }]
		],
		[
			'an undo between the runs keeps its places',
			[
				{ removeNodes: ['a'] },
				{ restoreNodes: [{ index: 0, record: node('a', 'A') }] },
				{ upsertNodes: [node('a', 'A2')] }
			]
		],
		['the last hidden kinds count', [{ hiddenNodeTypes: ['table'] }, { hiddenNodeTypes: [] }]]
	] as [string, DocumentPatch[]][])('%s', (_name, patches) => {
		expect(composed(patches)).toEqual(oneByOne(patches));
	});

	it('has the effect of the patches one by one, in any order of removals, upserts and undos', () => {
		const ids = ['a', 'b', 'c', 'x', 'y'];
		for (let seed = 1; seed <= 300; seed++) {
			const pick = random(seed);
			const patches: DocumentPatch[] = [];
			let document = start;
			for (let step = 0; step < 8; step++) {
				const kind = pick(10);
				const id = ids[pick(ids.length)]!;
				let patch: DocumentPatch;
				if (kind < 4) patch = { upsertNodes: [node(id, `${seed}.${step}`)] };
				else if (kind < 7) patch = { removeNodes: [id] };
				else if (kind < 9)
					patch = { removeNodes: [id], upsertNodes: [node(ids[pick(ids.length)]!, `${step}`)] };
				else {
					// An undo's shape: a record put back at a place.
					const at = pick(document.nodes.length + 1);
					patch = {
						removeNodes: [id],
						restoreNodes: [{ index: at, record: node(id, `r${step}`) }]
					};
				}
				patches.push(patch);
				document = applyPatch(document, patch);
			}
			expect(composed(patches), `seed ${seed}`).toEqual(document);
		}
	});

	it('makes one patch of a run', () => {
		const run = composePatches([
			{ upsertNodes: [node('x', '1')] },
			{ upsertNodes: [{ ...node('x', '1'), class: '' }] },
			{ upsertNodes: [node('y', '1')] }
		]);
		expect(run).toHaveLength(1);
		expect(run[0]?.upsertNodes?.map((n) => n.id)).toEqual(['x', 'y']);
	});
});
