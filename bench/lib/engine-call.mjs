// Calls into the WebAssembly engine the way ui/engine does: the argument text encoded
// straight into the module's memory, the envelope unwrapped. Works in Node and browsers.

export function engineCaller(module) {
	let ids = 0;
	const engine = new module.Engine(
		() => `id-${++ids}`,
		() => new Date().toISOString()
	);
	const encoder = new TextEncoder();
	function call(method, args = {}) {
		const text = JSON.stringify(args);
		const capacity = text.length * 3 + 1;
		const address = module._malloc(capacity);
		const target = module.HEAPU8.subarray(address, address + capacity);
		const { written } = encoder.encodeInto(text, target);
		const reply = engine.call(method, address, written);
		module._free(address);
		const answer = JSON.parse(reply);
		if (answer.error) throw new Error(`${answer.error.code}: ${answer.error.message}`);
		return answer.result;
	}
	return { call, dispose: () => engine.delete() };
}
