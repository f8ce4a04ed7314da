/**
 * The app's one engine: loaded once at start, then used synchronously everywhere.
 */
import createEngineModule from '$wasm/pelorant-engine.js';
import wasmUrl from '$wasm/pelorant-engine.wasm?url';
import { Engine } from './engine';

let loading: Promise<Engine> | undefined;
let loaded: Engine | undefined;

/** Starts loading the engine (once); resolves when it can be called. */
export function startEngine(): Promise<Engine> {
	loading ??= createEngineModule({ locateFile: () => wasmUrl }).then((module) => {
		loaded = new Engine(module);
		return loaded;
	});
	return loading;
}

/** The loaded engine. Call only after `startEngine()` has resolved. */
export function engine(): Engine {
	if (!loaded) throw new Error('The diagram engine is not loaded yet');
	return loaded;
}
