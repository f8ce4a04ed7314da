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
	/** Answers the call's JSON value; rejects with a `HostErrorText`. */
	invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
	/**
	 * Delivers the host event `event` to `handler` until the answer (a function that stops
	 * listening) is called. Built on `event:listen` and `event:unlisten`; always present in the
	 * desktop host (optional so that stand-in bridges in tests need not have it).
	 */
	listen?(event: string, handler: (event: HostEvent) => void): Promise<() => Promise<void>>;
}

/**
 * How the host refuses or fails a call: a plain text written for people, shown by the UI as it
 * comes ("open_url: the address must start with http:// or https://", "store:load: ...").
 */
export type HostErrorText = string;

/** A failed bridge call as `invokeHost` throws it: the host's text as the message. */
export class HostError extends Error {
	override readonly name = 'HostError';
	constructor(
		/** The name that was called. */
		readonly call: string,
		message: HostErrorText
	) {
		super(message);
	}
}

/** The host's text of a bridge rejection (a text, or an Error from the page's own side). */
export function hostErrorText(reason: unknown): HostErrorText {
	if (typeof reason === 'string') return reason;
	if (reason instanceof Error) return reason.message;
	return String(reason);
}

/** A host event as a listener receives it. */
export interface HostEvent {
	event: string;
	/** The listener's id, as `event:listen` answered it. */
	id: number;
	payload: unknown;
}

/** An HTTP header as a name/value pair (names may repeat). */
export type HttpHeader = [name: string, value: string];

/** Folders `path:resolve_directory` knows; the `app*` ones are this app's own. */
export type BaseDirectory =
	| 'home'
	| 'temp'
	| 'data'
	| 'config'
	| 'cache'
	| 'appData'
	| 'appLocalData'
	| 'appConfig'
	| 'appCache';

export interface Size {
	width: number;
	height: number;
}

export interface Position {
	x: number;
	y: number;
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
	/**
	 * Opens (creating when missing) the store file at `path`; answers its resource id. `path`
	 * is relative to the app's data folder (letters, digits, ".", "_", "-", with "/" between
	 * folders). A file that exists but does not hold a JSON object is refused and left as it
	 * is. Changes are written at once unless `autoSave` is false (then on `store:save`);
	 * `defaults` are the content of a new store and what `store:reset` returns to.
	 */
	'store:load': {
		args: { path: string; defaults?: Record<string, unknown>; autoSave?: boolean };
		answer: number;
	};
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
	/** Delivers an event to the listeners of one window (the one window is "main"). */
	'event:emit_to': { args: { target: string; event: string; payload?: unknown }; answer: null };

	// Opening addresses with the system (http, https, mailto and tel only).
	'opener:open_url': { args: { url: string }; answer: null };

	// Application.
	'app:name': { args: Record<string, never>; answer: string };
	'app:version': { args: Record<string, never>; answer: string };
	'app:identifier': { args: Record<string, never>; answer: string };
	/** The web-view framework and its version, for example "WebKitGTK 2.50.6". */
	'app:framework_version': { args: Record<string, never>; answer: string };
	/** How the app was packaged; null when it runs from a build folder. */
	'app:bundle_type': { args: Record<string, never>; answer: string | null };

	// HTTP client (granted, unused by the UI, which uses fetch). Only URLs under
	// http://localhost:3456/ and under the cloud base URL; redirects are answered, not followed.
	// Bodies travel as Base64.
	/**
	 * Sends a request under an id the caller chooses (unique among its open requests) and
	 * answers status and headers; the body waits with the host until read or cancelled.
	 */
	'http:send': {
		args: {
			requestId: string;
			url: string;
			method?: string;
			headers?: HttpHeader[];
			body?: string;
		};
		answer: { status: number; statusText: string; url: string; headers: HttpHeader[] };
	};
	/** The whole response body, Base64; the request is finished afterwards. */
	'http:read_body': { args: { requestId: string }; answer: string };
	/** Aborts a request that is still waiting for its answer. */
	'http:cancel': { args: { requestId: string }; answer: null };
	/** Drops a response body that was not read. */
	'http:cancel_body': { args: { requestId: string }; answer: null };

	// Child processes: only the bundled local server "desktop-server", with any arguments.
	/** Runs it to the end; output is UTF-8 text (invalid bytes replaced). */
	'process:execute': {
		args: { program: 'desktop-server'; args?: string[] };
		answer: { code: number | null; signal: number | null; stdout: string; stderr: string };
	};
	/**
	 * Starts it and answers its process id. Its output arrives as host events
	 * "process:output" ({pid, stream: "stdout" | "stderr", data}), its end as "process:exit"
	 * ({pid, code, signal}).
	 */
	'process:spawn': {
		args: { program: 'desktop-server'; args?: string[] };
		answer: { pid: number };
	};

	// Paths: text operations, and the folders the app uses.
	'path:resolve_directory': { args: { directory: BaseDirectory; path?: string }; answer: string };
	/** Joins the parts onto the host's working folder and normalises the result. */
	'path:resolve': { args: { paths: string[] }; answer: string };
	'path:normalize': { args: { path: string }; answer: string };
	'path:join': { args: { paths: string[] }; answer: string };
	'path:dirname': { args: { path: string }; answer: string };
	'path:basename': { args: { path: string; ext?: string }; answer: string };
	'path:extname': { args: { path: string }; answer: string };
	'path:is_absolute': { args: { path: string }; answer: boolean };

	// The window "main": read-only queries (physical pixels) and the maximise toggle.
	'window:title': { args: Record<string, never>; answer: string };
	'window:theme': { args: Record<string, never>; answer: 'light' | 'dark' | null };
	'window:scale_factor': { args: Record<string, never>; answer: number };
	'window:inner_size': { args: Record<string, never>; answer: Size };
	'window:outer_size': { args: Record<string, never>; answer: Size };
	'window:inner_position': { args: Record<string, never>; answer: Position };
	'window:outer_position': { args: Record<string, never>; answer: Position };
	'window:current': { args: Record<string, never>; answer: { label: string } };
	'window:all': { args: Record<string, never>; answer: { label: string }[] };
	'window:is_enabled': { args: Record<string, never>; answer: boolean };
	'window:is_focused': { args: Record<string, never>; answer: boolean };
	'window:is_visible': { args: Record<string, never>; answer: boolean };
	'window:is_decorated': { args: Record<string, never>; answer: boolean };
	'window:is_resizable': { args: Record<string, never>; answer: boolean };
	'window:is_maximizable': { args: Record<string, never>; answer: boolean };
	'window:is_minimizable': { args: Record<string, never>; answer: boolean };
	'window:is_closable': { args: Record<string, never>; answer: boolean };
	'window:is_maximized': { args: Record<string, never>; answer: boolean };
	'window:is_minimized': { args: Record<string, never>; answer: boolean };
	'window:is_fullscreen': { args: Record<string, never>; answer: boolean };
	'window:is_always_on_top': { args: Record<string, never>; answer: boolean };
	'window:toggle_maximize': { args: Record<string, never>; answer: null };

	// The web view inside "main".
	'webview:all': { args: Record<string, never>; answer: { label: string; windowLabel: string }[] };
	'webview:position': { args: Record<string, never>; answer: Position };
	'webview:size': { args: Record<string, never>; answer: Size };
}

export type HostCallName = keyof HostCalls;

/** A typed call through the bridge; rejects with a HostError carrying the host's text. */
export async function invokeHost<N extends HostCallName>(
	name: N,
	args: HostCalls[N]['args']
): Promise<HostCalls[N]['answer']> {
	const bridge = hostBridge();
	if (!bridge) throw new HostError(name, 'Not running inside the desktop app');
	try {
		return (await bridge.invoke(name, args as Record<string, unknown>)) as HostCalls[N]['answer'];
	} catch (e) {
		throw e instanceof HostError ? e : new HostError(name, hostErrorText(e));
	}
}
