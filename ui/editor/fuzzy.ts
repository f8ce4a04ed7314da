/**
 * Fuzzy matching over one version of a list (the diagram's nodes): the matcher is made once
 * per list and asked per keystroke; a blank query matches nothing. Quick-find and the region
 * element palette both search through it, each with its own fields and options.
 */
import Fuse, { type FuseResult, type IFuseOptions } from 'fuse.js';

export type FuzzyResult<T> = FuseResult<T>;

export class FuzzyList<S, T> {
	readonly #items: (source: readonly S[]) => T[];
	readonly #options: IFuseOptions<T>;
	#source: readonly S[] | null = null;
	#fuse: Fuse<T> | null = null;

	constructor(items: (source: readonly S[]) => T[], options: IFuseOptions<T>) {
		this.#items = items;
		this.#options = options;
	}

	/** Matches of the query among the list's items, best first (ties in list order). */
	search(source: readonly S[], query: string, limit?: number): FuzzyResult<T>[] {
		const text = query.trim();
		if (text === '') return [];
		if (this.#source !== source || !this.#fuse) {
			this.#fuse = new Fuse(this.#items(source), this.#options);
			this.#source = source;
		}
		return limit === undefined ? this.#fuse.search(text) : this.#fuse.search(text, { limit });
	}
}
