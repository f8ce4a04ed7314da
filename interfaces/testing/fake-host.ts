/**
 * A stand-in for the desktop host's bridge, for tests: the key-value store operations kept in
 * memory, every call recorded. In a browser page (Playwright's `addInitScript`) the saved store
 * files live in localStorage, so they survive reloads the way the host's files do.
 *
 * The function is self-contained (it is serialised into the page), so it uses nothing from
 * outside its own body.
 */

export interface FakeHostOptions {
	/** Store files as saved on disk, by path: { "auth.json": { token: "..." } }. */
	files?: Record<string, Record<string, unknown>>;
	/** Calls that fail with this error text, by name ("store:load"). */
	fail?: Record<string, string>;
}

export interface FakeHostState {
	files: Record<string, Record<string, unknown>>;
	calls: { name: string; args: Record<string, unknown> }[];
}

export function installFakeHost(
	options: FakeHostOptions = {},
	target: Record<string, unknown> = globalThis as unknown as Record<string, unknown>
): FakeHostState {
	const storageKey = '__fake-host-files';
	const storage = (target as { localStorage?: Storage }).localStorage;
	let saved: Record<string, Record<string, unknown>> | null = null;
	if (storage) {
		const text = storage.getItem(storageKey);
		if (text) saved = JSON.parse(text);
	}
	const state: FakeHostState = {
		files: saved ?? JSON.parse(JSON.stringify(options.files ?? {})),
		calls: []
	};
	const persist = () => storage?.setItem(storageKey, JSON.stringify(state.files));
	persist();

	const open = new Map<
		number,
		{ path: string; entries: Record<string, unknown>; autoSave: boolean }
	>();
	let nextRid = 1;
	const copy = (value: unknown) =>
		value === undefined ? undefined : JSON.parse(JSON.stringify(value));
	const storeOf = (args: Record<string, unknown>) => {
		const store = open.get(args.rid as number);
		if (!store) throw `store resource ${String(args.rid)} is not open`;
		return store;
	};
	const write = (store: { path: string; entries: Record<string, unknown> }) => {
		state.files[store.path] = copy(store.entries);
		persist();
	};
	/** Like the host, a store writes every change at once unless it was opened without autoSave. */
	const changed = (store: {
		path: string;
		entries: Record<string, unknown>;
		autoSave: boolean;
	}) => {
		if (store.autoSave) write(store);
	};

	const operations: Record<string, (args: Record<string, unknown>) => unknown> = {
		// Opening an address in the system browser: recorded in `calls` only.
		open_url: () => null,
		// Registering with Claude Code: recorded, and answered with the host's success text.
		configure_claude_code: () => 'Claude Code configured',
		'store:load'(args) {
			for (const [rid, store] of open) if (store.path === args.path) return rid;
			const rid = nextRid++;
			open.set(rid, {
				path: args.path as string,
				entries: copy(state.files[args.path as string] ?? args.defaults ?? {}),
				autoSave: args.autoSave !== false
			});
			return rid;
		},
		'store:get_store'(args) {
			for (const [rid, store] of open) if (store.path === args.path) return rid;
			return null;
		},
		'store:get'(args) {
			const { entries } = storeOf(args);
			const key = args.key as string;
			return key in entries
				? { exists: true, value: copy(entries[key]) }
				: { exists: false, value: null };
		},
		'store:set'(args) {
			const store = storeOf(args);
			store.entries[args.key as string] = copy(args.value);
			changed(store);
			return null;
		},
		'store:has': (args) => (args.key as string) in storeOf(args).entries,
		'store:delete'(args) {
			const store = storeOf(args);
			const had = (args.key as string) in store.entries;
			delete store.entries[args.key as string];
			changed(store);
			return had;
		},
		'store:keys': (args) => Object.keys(storeOf(args).entries),
		'store:clear'(args) {
			const store = storeOf(args);
			store.entries = {};
			changed(store);
			return null;
		},
		'store:reload'(args) {
			const store = storeOf(args);
			store.entries = copy(state.files[store.path] ?? {});
			return null;
		},
		'store:save'(args) {
			write(storeOf(args));
			return null;
		},
		'resources:close'(args) {
			open.delete(args.rid as number);
			return null;
		}
	};

	target.__PELORANT_HOST__ = {
		async invoke(name: string, args: Record<string, unknown> = {}) {
			state.calls.push({ name, args: copy(args) });
			const failure = options.fail?.[name];
			if (failure !== undefined) throw failure;
			const operation = operations[name];
			if (!operation) throw `${name} is not allowed`;
			return operation(args);
		}
	};
	target.__fakeHost = state;
	return state;
}
