/**
 * The live preview's way into the page: it reads the diagram and applies the changes that
 * arrive from the local server as changes from outside (they schedule no autosave, and the
 * user's undo does not take them back).
 */
import type { DiagramEdge, DiagramNode, DocumentPatch, Screen } from '$interfaces/diagram';

/** The live preview as the page drives it. */
export interface LivePreviewControl {
	start(projectId: string, hooks: LivePreviewHooks): void;
	stop(): void;
}

/** What the live preview may read and change while it applies changes from the server. */
export interface LivePreviewHooks {
	nodes(): readonly DiagramNode[];
	edges(): readonly DiagramEdge[];
	screens(): readonly Screen[];
	/** Applies a change that arrived from outside; `displayOnly` when it only changes a highlight. */
	apply(patch: DocumentPatch, options?: { displayOnly?: boolean }): void;
	reload(projectId: string): Promise<void>;
	/** Moves the last-known server time (the `timestamp` of a live event). */
	serverTime(time: string): void;
	/** Runs `apply` with the applying flag raised: its changes schedule no autosave. */
	applying(apply: () => void): void;
	connected(connected: boolean): void;
}

/** Where the following of a project stands, as the "Live" bar shows it. */
export type LiveState = 'off' | 'connecting' | 'connected' | 'reconnecting';

/** What the live hooks need of the page. */
export interface LivePage {
	readonly nodes: readonly DiagramNode[];
	readonly edges: readonly DiagramEdge[];
	readonly screens: readonly Screen[];
	change(patch: DocumentPatch, options: { origin: 'outside'; displayOnly?: boolean }): void;
	reload(projectId: string): Promise<void>;
	serverTime(time: string): void;
	liveState(state: LiveState): void;
}

export interface LiveController {
	start(projectId: string): void;
	stop(): void;
	/** True while changes from the server are applied. */
	readonly applying: boolean;
	destroy(): void;
}

export function liveController(
	page: LivePage,
	control: LivePreviewControl | undefined
): LiveController {
	let applying = false;
	let state: LiveState = 'off';
	const set = (next: LiveState) => {
		state = next;
		page.liveState(next);
	};
	const hooks: LivePreviewHooks = {
		nodes: () => page.nodes,
		edges: () => page.edges,
		screens: () => page.screens,
		apply: (patch, options) =>
			page.change(patch, { origin: 'outside', displayOnly: options?.displayOnly }),
		reload: async (projectId) => {
			try {
				await page.reload(projectId);
			} catch (error) {
				console.error('[LivePreview] Reload failed:', error);
			}
		},
		serverTime: (time) => page.serverTime(time),
		applying: (apply) => {
			applying = true;
			try {
				apply();
			} finally {
				applying = false;
			}
		},
		// A lost stream reconnects by itself; until it does, the bar says so.
		connected: (connected) => {
			if (state !== 'off') set(connected ? 'connected' : 'reconnecting');
		}
	};
	const stop = () => {
		control?.stop();
		set('off');
	};
	return {
		start: (projectId) => {
			if (!control) return;
			set('connecting');
			control.start(projectId, hooks);
		},
		stop,
		get applying() {
			return applying;
		},
		destroy: stop
	};
}
