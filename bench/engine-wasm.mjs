// The engine through WebAssembly in V8, as the editor pays for it: for each document size,
// handing a new version over (JSON text in) and one connection check, next to the cost of
// JSON.stringify of the same document (the floor of touching the data once).
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { generateDiagram } from './diagram.mjs';

const out = fileURLToPath(new URL('../build/wasm/out/', import.meta.url));
const { default: createEngineModule } = await import(`${out}pelorant-engine.js`);
const module = await createEngineModule({ wasmBinary: readFileSync(`${out}pelorant-engine.wasm`) });
let ids = 0;
const engine = new module.Engine(
	() => `id-${++ids}`,
	() => new Date().toISOString()
);
const encoder = new TextEncoder();

function median(fn, runs) {
	const times = [];
	for (let i = 0; i < runs; i++) {
		const start = performance.now();
		fn();
		times.push(performance.now() - start);
	}
	times.sort((a, b) => a - b);
	return times[Math.floor(runs / 2)];
}

// As ui/engine does it: the argument text encoded straight into the module's memory.
const call = (method, args) => {
	const text = JSON.stringify(args);
	const capacity = text.length * 3 + 1;
	const address = module._malloc(capacity);
	const { written } = encoder.encodeInto(text, module.HEAPU8.subarray(address, address + capacity));
	const reply = engine.call(method, address, written);
	module._free(address);
	const answer = JSON.parse(reply);
	if (answer.error) throw new Error(answer.error.message);
	return answer.result;
};

console.log(
	'engine through WebAssembly (Node ' + process.versions.node + ', V8), median of 25 runs'
);
console.log(
	'size   JSON.stringify  setDocument  canConnect  setDocument+canConnect  ratio to stringify'
);
for (const size of [1000, 5000]) {
	const doc = generateDiagram(size);
	const connection = { connection: { source: 'n10', target: `n${size - 10}` }, mode: 'strict' };
	for (let i = 0; i < 5; i++) call('setDocument', { document: doc }); // warm up
	const stringify = median(() => JSON.stringify(doc), 25);
	const set = median(() => call('setDocument', { document: doc }), 25);
	const check = median(() => call('canConnect', connection), 25);
	const both = median(() => {
		call('setDocument', { document: doc });
		call('canConnect', connection);
	}, 25);
	console.log(
		`${String(size).padEnd(6)} ${stringify.toFixed(2).padStart(11)} ms ${set.toFixed(2).padStart(9)} ms ` +
			`${check.toFixed(3).padStart(8)} ms ${both.toFixed(2).padStart(19)} ms ${(both / stringify).toFixed(1).padStart(14)}x`
	);
}
engine.delete();
