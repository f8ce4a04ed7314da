// What the editor pays per change for validation and the structure analysis, through
// WebAssembly: the one analyse call on the held document (and the separate validate +
// analyseStructure calls), then with the new version handed over first, each next to
// JSON.stringify of the same document: the floor of touching the data once. The four are
// timed in turn within each round, so a busy machine weighs on all of them alike. Beside
// them, the suggestion recompute of one version (validation, placement and match scores,
// as the editor asks for it once per version while suggestions are shown).
import { generateDiagram } from './diagram.mjs';
import { mediansInTurn, ms } from './lib/stats.mjs';

export async function run({ call, log }) {
	const rounds = 25;
	log(
		`validation + structure analysis through WebAssembly (strict mode), median of ${rounds} rounds`
	);
	log(
		'size   findings   JSON.stringify   analyse (held)   ratio   validate+analyseStructure   ratio   setDocument+analyse   ratio   suggestions   suggestions (held)   ratio'
	);
	for (const size of [1000, 5000]) {
		const doc = generateDiagram(size);
		call('setDocument', { document: doc });
		const findings = call('analyse', { mode: 'strict' }).validation.totalIssues;
		const suggestionCount = call('suggestions', { mode: 'strict' }).length;
		const measures = {
			floor: () => JSON.stringify(doc),
			held: () => call('analyse', { mode: 'strict' }),
			separate: () => {
				call('validate', { mode: 'strict' });
				call('analyseStructure');
			},
			handed: () => {
				call('setDocument', { document: doc });
				call('analyse', { mode: 'strict' });
			},
			suggestions: () => call('suggestions', { mode: 'strict' })
		};
		const [floor, held, separate, handed, suggestions] = mediansInTurn(measures, rounds);
		const ratio = (value) => `${(value / floor).toFixed(1)}x`.padStart(7);
		log(
			[
				String(size).padEnd(6),
				String(findings).padStart(8),
				ms(floor).padStart(16),
				ms(held).padStart(16),
				ratio(held),
				ms(separate).padStart(27),
				ratio(separate),
				ms(handed).padStart(21),
				ratio(handed),
				String(suggestionCount).padStart(13),
				ms(suggestions).padStart(20),
				ratio(suggestions)
			].join(' ')
		);
	}
}
