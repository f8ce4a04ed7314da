/**
 * The local snapshot: one recovery copy of the open diagram in the view's persistent
 * key-value store, written by the autosave and read when the editor opens without a project
 * in its address.
 */
import type {
	DiagramEdge,
	DiagramNode,
	EditorMode,
	NodeKind,
	Screen,
	Subview
} from '$interfaces/diagram';

export const SNAPSHOT_KEY = 'pelorant-canvas-state';

export interface CanvasSnapshot {
	nodes: DiagramNode[];
	edges: DiagramEdge[];
	screens?: Screen[];
	subviews?: Subview[];
	hiddenNodeTypes?: NodeKind[];
	projectName?: string;
	editorMode?: EditorMode;
	currentProjectId?: string | null;
	/** ISO time of writing. */
	lastSaved?: string;
	/**
	 * Fingerprint of the content as last stored in the project `currentProjectId` names; null
	 * or absent when that is unknown. Content that differs from it is unsaved work.
	 */
	savedFingerprint?: string | null;
	/** Written by older versions: a single picture behind the diagram. */
	backgroundImage?: unknown;
	[field: string]: unknown;
}

/** Where the snapshot is kept; the app's is IndexedDB, tests hand in their own. */
export interface SnapshotStore {
	/** The stored snapshot, or undefined when there is none. */
	read(): Promise<CanvasSnapshot | undefined>;
	write(snapshot: CanvasSnapshot): Promise<void>;
	remove(): Promise<void>;
	/**
	 * Moves a stored value that cannot be read away from the snapshot's key, to a key of its
	 * own that no write touches; answers that key.
	 */
	keepAside(value: unknown, at: Date): Promise<string>;
}

/** Where an unreadable snapshot written at `at` is kept. */
export function asideKey(at: Date): string {
	return `${SNAPSHOT_KEY}-unreadable-${at.toISOString()}`;
}

/** A store held in memory (for tests and for views without persistent storage). */
export function memorySnapshotStore(initial?: CanvasSnapshot): SnapshotStore & {
	value: CanvasSnapshot | undefined;
	writes: number;
	aside: Map<string, unknown>;
} {
	const store = {
		value: initial,
		writes: 0,
		aside: new Map<string, unknown>(),
		async read() {
			return store.value === undefined ? undefined : structuredClone(store.value);
		},
		async write(snapshot: CanvasSnapshot) {
			store.writes++;
			store.value = structuredClone(snapshot);
		},
		async remove() {
			store.value = undefined;
		},
		async keepAside(value: unknown, at: Date) {
			const key = asideKey(at);
			store.aside.set(key, structuredClone(value));
			store.value = undefined;
			return key;
		}
	};
	return store;
}
