/**
 * The desktop host's bridge as page scripts see it: `window.__PELORANT_HOST__.invoke(name,
 * args)` answers a JSON value, or rejects with an error text. Its presence is how the UI
 * knows it runs inside the desktop app.
 *
 * Names: the two host commands (`open_url`, `configure_claude_code`) and facility
 * operations written "<facility>:<operation>". The host refuses every name its permission
 * set does not grant, and every granted call outside its scope, with an error text.
 */

export interface HostBridge {
	invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
	interface Window {
		__PELORANT_HOST__?: HostBridge;
	}
}

/** The bridge, when the page runs inside the desktop host. */
export function hostBridge(): HostBridge | undefined {
	return typeof window === 'undefined' ? undefined : window.__PELORANT_HOST__;
}

/** Arguments and answers of every name the bridge carries. */
export interface HostCalls {
	// Host commands.
	open_url: { args: { url: string }; answer: null };
	configure_claude_code: { args: Record<string, never>; answer: string };

	// Key-value store files in the app's data folder, opened as resources.
	/** Opens (creating when missing) the store file at `path`; answers its resource id. */
	'store:load': { args: { path: string }; answer: number };
	/** The resource id of an already open store, or null. */
	'store:get_store': { args: { path: string }; answer: number | null };
	'store:get': { args: { rid: number; key: string }; answer: { exists: boolean; value: unknown } };
	'store:set': { args: { rid: number; key: string; value: unknown }; answer: null };
	'store:has': { args: { rid: number; key: string }; answer: boolean };
	/** Answers whether the key was there. */
	'store:delete': { args: { rid: number; key: string }; answer: boolean };
	'store:clear': { args: { rid: number }; answer: null };
	'store:reset': { args: { rid: number }; answer: null };
	'store:keys': { args: { rid: number }; answer: string[] };
	'store:values': { args: { rid: number }; answer: unknown[] };
	'store:entries': { args: { rid: number }; answer: [string, unknown][] };
	'store:length': { args: { rid: number }; answer: number };
	/** Reads the file again, dropping unsaved changes. */
	'store:reload': { args: { rid: number }; answer: null };
	/** Writes the file (atomically, readable by the user only). */
	'store:save': { args: { rid: number }; answer: null };
	/** Closes a resource (a store). */
	'resources:close': { args: { rid: number }; answer: null };

	// Events.
	'event:listen': { args: { event: string }; answer: number };
	'event:unlisten': { args: { event: string; id: number }; answer: null };
	'event:emit': { args: { event: string; payload?: unknown }; answer: null };

	// Opening addresses with the system (http, https, mailto and tel only).
	'opener:open_url': { args: { url: string }; answer: null };
}

export type HostCallName = keyof HostCalls;

/** A typed call through the bridge; rejects with the host's error text (as an Error). */
export async function invokeHost<N extends HostCallName>(
	name: N,
	args: HostCalls[N]['args']
): Promise<HostCalls[N]['answer']> {
	const bridge = hostBridge();
	if (!bridge) throw new Error('Not running inside the desktop app');
	try {
		return (await bridge.invoke(name, args as Record<string, unknown>)) as HostCalls[N]['answer'];
	} catch (e) {
		throw e instanceof Error ? e : new Error(String(e));
	}
}
