// The Emscripten glue of the engine's WebAssembly build (build/wasm/out).
declare module '$wasm/pelorant-engine.js' {
	export interface WasmEngine {
		/** `bytes` is the address of `length` bytes of UTF-8 JSON in the module's memory. */
		call(method: string, bytes: number, length: number): string;
		delete(): void;
	}
	export interface EngineModule {
		Engine: new (newId: () => string, now: () => string) => WasmEngine;
		HEAPU8: Uint8Array;
		_malloc(size: number): number;
		_free(address: number): void;
	}
	export interface EngineModuleOptions {
		wasmBinary?: ArrayBuffer | Uint8Array;
		locateFile?: (path: string, prefix: string) => string;
	}
	const createEngineModule: (options?: EngineModuleOptions) => Promise<EngineModule>;
	export default createEngineModule;
}

declare module '$wasm/pelorant-engine.wasm?url' {
	const url: string;
	export default url;
}
