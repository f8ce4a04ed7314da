// What one edit costs the editor through WebAssembly: a one-node change handed to the
// engine as a patch, then the analysis, next to JSON.stringify of the same document (the
// floor of touching the data once) and to handing over the whole document instead. The
// three are timed in turn within each round, so a busy machine weighs on all of them alike.
// Beside them, an agent's create as the live preview hands it on: a new unconnected node
// appended through a patch, then the analysis (the document handed over whole in the same
// round takes it out again).
// The analysis is asked for as the editor asks for it: as changes to the one it holds,
// merged into the whole analysis on this side.
import { generateDiagram } from './diagram.mjs';
import { mediansInTurn, ms } from './lib/stats.mjs';
import { HeldAnswer } from '../ui/engine/answer-changes.js';

export async function run({ call, log }) {
	const rounds = 25;
	log(`one-node edit + analysis through WebAssembly (strict mode), median of ${rounds} rounds`);
	log(
		'size   JSON.stringify   applyPatch+analyse   ratio   create+analyse   ratio   setDocument+analyse   ratio'
	);
	for (const size of [1000, 5000]) {
		const doc = generateDiagram(size);
		call('setDocument', { document: doc });
		const held = new HeldAnswer();
		const analyse = () => held.next((since) => call('analyseChanges', { mode: 'strict', since }));
		const target = doc.nodes[Math.floor(size / 2)];
		let edit = 0;
		let created = 0;
		const edited = () => ({
			...target,
			data: { ...target.data, label: `${target.data.label} ${++edit}` }
		});
		const measures = {
			floor: () => JSON.stringify(doc),
			patch: () => {
				call('applyPatch', { patch: { upsertNodes: [edited()] } });
				analyse();
			},
			create: () => {
				const id = `created-${++created}`;
				const node = { id, type: 'datapoint', position: { x: 0, y: 0 }, data: { label: id } };
				call('applyPatch', { patch: { upsertNodes: [node] } });
				analyse();
			},
			whole: () => {
				call('setDocument', { document: doc });
				analyse();
			}
		};
		const [floor, patch, create, whole] = mediansInTurn(measures, rounds);
		const ratio = (value) => `${(value / floor).toFixed(2)}x`.padStart(7);
		log(
			[
				String(size).padEnd(6),
				ms(floor).padStart(14),
				ms(patch).padStart(20),
				ratio(patch),
				ms(create).padStart(16),
				ratio(create),
				ms(whole).padStart(21),
				ratio(whole)
			].join(' ')
		);
	}
}
