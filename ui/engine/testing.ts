/**
 * The engine for tests running in Node: the same WebAssembly module the app loads, with its
 * binary read from disk.
 */
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import createEngineModule from '$wasm/pelorant-engine.js';
import { Engine, type EngineSources } from './engine';

const wasmPath = fileURLToPath(
	new URL('../../build/wasm/out/pelorant-engine.wasm', import.meta.url)
);

const module = await createEngineModule({ wasmBinary: readFileSync(wasmPath) });

/** A fresh engine; ids default to "id-1", "id-2", ... and time to a fixed instant. */
export function testEngine(sources: EngineSources = {}): Engine {
	let counter = 0;
	return new Engine(module, {
		newId: sources.newId ?? (() => `id-${++counter}`),
		now: sources.now ?? (() => '2026-01-01T00:00:00.000Z')
	});
}
