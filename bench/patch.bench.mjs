// What one edit costs the editor through WebAssembly: a one-node change handed to the
// engine as a patch, then the analysis, next to JSON.stringify of the same document (the
// floor of touching the data once) and to handing over the whole document instead. The
// three are timed in turn within each round, so a busy machine weighs on all of them alike.
// The analysis is asked for as the editor asks for it: as changes to the one it holds,
// merged into the whole analysis on this side.
import { generateDiagram } from './diagram.mjs';
import { mediansInTurn, ms } from './lib/stats.mjs';
import { HeldAnswer } from '../ui/engine/answer-changes.js';

export async function run({ call, log }) {
	const rounds = 25;
	log(`one-node edit + analysis through WebAssembly (strict mode), median of ${rounds} rounds`);
	log('size   JSON.stringify   applyPatch+analyse   ratio   setDocument+analyse   ratio');
	for (const size of [1000, 5000]) {
		const doc = generateDiagram(size);
		call('setDocument', { document: doc });
		const held = new HeldAnswer();
		const analyse = () => held.next((since) => call('analyseChanges', { mode: 'strict', since }));
		const target = doc.nodes[Math.floor(size / 2)];
		let edit = 0;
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
			whole: () => {
				call('setDocument', { document: doc });
				analyse();
			}
		};
		const [floor, patch, whole] = mediansInTurn(measures, rounds);
		const ratio = (value) => `${(value / floor).toFixed(2)}x`.padStart(7);
		log(
			[
				String(size).padEnd(6),
				ms(floor).padStart(14),
				ms(patch).padStart(20),
				ratio(patch),
				ms(whole).padStart(21),
				ratio(whole)
			].join(' ')
		);
	}
}
