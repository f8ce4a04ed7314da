/**
 * The records of the open diagram that reading set aside (damaged beyond mending). The page
 * never sees them: they are kept here, beside the document it edits, and every write of
 * the diagram (the snapshot, the local server, the explicit save) puts them back where they
 * were, as they were read.
 */
import type { Engine, SetAsideRecord } from '$engine/engine';

export class SetAsideRecords {
	#records: readonly SetAsideRecord[] = [];
	readonly #engine: () => Engine;

	constructor(engine: () => Engine) {
		this.#engine = engine;
	}

	get count(): number {
		return this.#records.length;
	}

	/** The open diagram now carries these records (none for a diagram read whole). */
	keep(records: readonly SetAsideRecord[]): void {
		this.#records = records;
	}

	/** `lists` as they are written: the kept records back in their places. */
	restore<T extends object>(lists: T): T {
		if (this.#records.length === 0) return lists;
		return { ...lists, ...this.#engine().writeDocument(lists, this.#records) };
	}
}

/** The warning shown once when an opened diagram had damaged records; null when it had none. */
export function damageNotice(repaired: number, setAside: number): string | null {
	if (repaired === 0 && setAside === 0) return null;
	const records = (n: number) => `${n} record${n === 1 ? '' : 's'}`;
	const parts: string[] = [];
	if (repaired > 0) parts.push(`${records(repaired)} repaired`);
	if (setAside > 0) parts.push(`${records(setAside)} set aside (kept unchanged, not shown)`);
	return `This diagram had damaged records: ${parts.join(', ')}.`;
}
