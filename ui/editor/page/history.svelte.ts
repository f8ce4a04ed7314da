/**
 * The undo history of the document: each step is a change applied by the page with the
 * change that takes it back. Bounded; a burst of edits to the same records under one key
 * (a drag, typing in one field) is one step.
 */
import type { DocumentPatch } from '$interfaces/diagram';
import { touchedIds } from '$engine/inverse';

export const HISTORY_LIMIT = 200;
/** Edits under the same key closer together than this join the step before them. */
export const BURST_MS = 1000;

// The records a step's change touches, worked out once per change: an agent's stream of
// changes asks them of every step (a layout step touches every node) at each change.
const touched = new WeakMap<DocumentPatch, Set<string>>();
function touchedOf(patch: DocumentPatch): Set<string> {
	let ids = touched.get(patch);
	if (!ids) touched.set(patch, (ids = touchedIds(patch)));
	return ids;
}

export interface HistoryStep {
	forward: DocumentPatch;
	inverse: DocumentPatch;
	/** Set for edits that may join a burst. */
	key?: string;
	/** What kind of change it was, where that matters to its undo (a layout). */
	kind?: string;
	at: number;
}

function sameIds(a: Set<string>, b: Set<string>): boolean {
	return a.size === b.size && [...a].every((id) => b.has(id));
}

export class History {
	#undo = $state.raw<HistoryStep[]>([]);
	#redo = $state.raw<HistoryStep[]>([]);
	readonly #limit: number;

	constructor(limit = HISTORY_LIMIT) {
		this.#limit = limit;
	}

	get canUndo(): boolean {
		return this.#undo.length > 0;
	}
	get canRedo(): boolean {
		return this.#redo.length > 0;
	}
	get size(): number {
		return this.#undo.length;
	}
	/** The kind of the step an undo takes back. */
	get newestKind(): string | undefined {
		return this.#undo.at(-1)?.kind;
	}

	/** A change just applied. A new change ends every redo. */
	record(step: HistoryStep): void {
		const last = this.#undo.at(-1);
		if (
			step.key !== undefined &&
			last?.key === step.key &&
			step.at - last.at < BURST_MS &&
			sameIds(touchedOf(last.forward), touchedOf(step.forward))
		) {
			// Every edit of the burst replaces the same records whole: the newest forward
			// and the oldest inverse span the burst.
			this.#undo = [...this.#undo.slice(0, -1), { ...step, inverse: last.inverse }];
		} else {
			this.#undo = [...this.#undo, step].slice(-this.#limit);
		}
		this.#redo = [];
	}

	/** The newest step, which moves to the redo list: its `inverse` takes it back. */
	undo(): HistoryStep | null {
		const step = this.#undo.at(-1);
		if (!step) return null;
		this.#undo = this.#undo.slice(0, -1);
		this.#redo = [...this.#redo, { ...step, key: undefined }];
		return step;
	}

	/** The last undone step, back on the undo list: its `forward` does it again. */
	redo(): HistoryStep | null {
		const step = this.#redo.at(-1);
		if (!step) return null;
		this.#redo = this.#redo.slice(0, -1);
		this.#undo = [...this.#undo, step];
		return step;
	}

	/**
	 * A change from outside (not the user's) touched these records: the user's steps over
	 * them, and every older step, can no longer be taken back without undoing it too.
	 */
	forgetTouching(ids: ReadonlySet<string>): void {
		if (ids.size === 0) return;
		const touches = (step: HistoryStep) => {
			const touched = touchedOf(step.forward);
			for (const id of ids) if (touched.has(id)) return true;
			return false;
		};
		const newest = this.#undo.findLastIndex(touches);
		if (newest >= 0) this.#undo = this.#undo.slice(newest + 1);
		if (this.#redo.some(touches)) this.#redo = [];
	}

	clear(): void {
		this.#undo = [];
		this.#redo = [];
	}
}
