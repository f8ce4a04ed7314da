// Handing a new document version to the engine (JSON text in) and one connection check,
// next to JSON.stringify of the same document: the floor of touching the data once.
import { generateDiagram } from './diagram.mjs';
import { median, ms, timeRuns } from './lib/stats.mjs';

export async function run({ call, log }) {
	log('engine setDocument through WebAssembly, median of 25 runs');
	log('size   JSON.stringify   setDocument+canConnect   ratio');
	for (const size of [1000, 5000]) {
		const doc = generateDiagram(size);
		const check = { connection: { source: 'n10', target: `n${size - 10}` }, mode: 'strict' };
		for (let i = 0; i < 5; i++) call('setDocument', { document: doc });
		const floor = median(timeRuns(() => JSON.stringify(doc), 25));
		const both = median(
			timeRuns(() => {
				call('setDocument', { document: doc });
				call('canConnect', check);
			}, 25)
		);
		log(
			`${String(size).padEnd(6)} ${ms(floor).padStart(14)} ${ms(both).padStart(24)} ${(both / floor).toFixed(1).padStart(7)}x`
		);
	}
}
