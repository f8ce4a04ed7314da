// The engine's answer given as what changed since the caller's copy (see the engine's
// `analyseChanges`), made whole again on the caller's side. Plain JavaScript so that the
// benchmark page, which loads no TypeScript, merges answers exactly as the editor does.

/**
 * @typedef {{ revision: number, answer: object }} WholeAnswer
 * @typedef {{
 *   revision: number,
 *   since: number,
 *   values: Record<string, unknown>,
 *   lists: Record<string, [number, number, unknown[]]>
 * }} ChangedAnswer
 * @typedef {WholeAnswer | ChangedAnswer} AnswerChanges
 */

/**
 * The whole answer of `changes`, given `previous`: the whole answer of revision
 * `changes.since` when only changes came. Unchanged pieces are shared with `previous`,
 * which is left as it was.
 *
 * @template {object} T
 * @param {T | null} previous
 * @param {AnswerChanges} changes
 * @returns {T}
 */
export function mergeAnswer(previous, changes) {
	if ('answer' in changes) return /** @type {T} */ (changes.answer);
	if (previous === null)
		throw new Error(`answer changes since revision ${changes.since} came without that revision`);
	/** @type {Record<string, any>} */
	const next = { ...previous };
	/** @type {Set<string>} */
	const copied = new Set();
	/**
	 * The object holding the piece at `path` in `next` (a section copied before it changes),
	 * and the piece's key there.
	 * @param {string} path
	 * @returns {[Record<string, any>, string]}
	 */
	const place = (path) => {
		const dot = path.indexOf('.');
		if (dot < 0) return [next, path];
		const section = path.slice(0, dot);
		if (!copied.has(section)) {
			next[section] = { ...next[section] };
			copied.add(section);
		}
		return [next[section], path.slice(dot + 1)];
	};
	for (const [path, value] of Object.entries(changes.values)) {
		const [holder, key] = place(path);
		holder[key] = value;
	}
	for (const [path, [head, tail, entries]] of Object.entries(changes.lists)) {
		const [holder, key] = place(path);
		/** @type {unknown[]} */
		const before = holder[key];
		holder[key] = [...before.slice(0, head), ...entries, ...before.slice(before.length - tail)];
	}
	return /** @type {T} */ (next);
}

/**
 * The caller's copy of an answer that the engine gives as changes: each `next` asks for
 * what changed since the copy's revision and answers the whole answer.
 *
 * @template {object} T
 */
export class HeldAnswer {
	/** @type {number | null} */
	#revision = null;
	/** @type {T | null} */
	#value = null;

	/**
	 * @param {(since: number | null) => AnswerChanges} ask the engine call, given the
	 *   revision held (null for none)
	 * @returns {T}
	 */
	next(ask) {
		const changes = ask(this.#revision);
		const value = mergeAnswer(this.#value, changes);
		this.#value = value;
		this.#revision = changes.revision;
		return value;
	}
}
