/**
 * The canvas filters as the page holds them: the hidden kinds live in the document (saved
 * with the project), the screen filter in the page only. Every change of either recomputes
 * the nodes' display fields and applies them, with the hidden kinds, as one change.
 */
import { applyPatch } from '$engine/patch';
import type {
	DiagramDocument,
	DiagramEdge,
	DiagramNode,
	DocumentPatch,
	NodeKind,
	Screen
} from '$interfaces/diagram';
import {
	filteredNodes,
	withDisplayFields,
	noScreenFilter,
	type ScreenFilter,
	type ScreenFilterMode
} from '../filters/filters';

export interface FiltersPage {
	readonly nodes: readonly DiagramNode[];
	readonly edges: readonly DiagramEdge[];
	readonly screens: readonly Screen[];
	readonly hiddenNodeTypes: readonly NodeKind[];
	readonly document: DiagramDocument;
	change(patch: DocumentPatch): void;
}

export class Filters {
	screenFilter = $state.raw<ScreenFilter>(noScreenFilter);
	readonly #page: FiltersPage;

	constructor(page: FiltersPage) {
		this.#page = page;
	}

	/** A screen filter is narrowing the canvas (screens chosen, mode not off). */
	get screenFilterActive(): boolean {
		return this.screenFilter.screenIds.length > 0 && this.screenFilter.mode !== 'off';
	}

	toggleKind(kind: NodeKind): void {
		const hidden = this.#page.hiddenNodeTypes;
		const next = hidden.includes(kind) ? hidden.filter((k) => k !== kind) : [...hidden, kind];
		this.#apply(next, this.screenFilter);
	}

	showAllKinds(): void {
		this.#apply([], this.screenFilter);
	}

	toggleScreen(screenId: string): void {
		const { screenIds, mode } = this.screenFilter;
		const ids = screenIds.includes(screenId)
			? screenIds.filter((id) => id !== screenId)
			: [...screenIds, screenId];
		this.#apply(this.#page.hiddenNodeTypes, {
			screenIds: ids,
			mode: ids.length > 0 && mode === 'off' ? 'dim' : mode
		});
	}

	/** The Dim and Hide buttons: the mode, or off when it already is that mode. */
	switchMode(mode: Exclude<ScreenFilterMode, 'off'>): void {
		const next = this.screenFilter.mode === mode ? 'off' : mode;
		this.#apply(this.#page.hiddenNodeTypes, { ...this.screenFilter, mode: next });
	}

	clearScreens(): void {
		this.#apply(this.#page.hiddenNodeTypes, noScreenFilter);
	}

	/**
	 * A change with what a screen filter in force follows (screens, edges), given the nodes'
	 * display fields as they are after it: the same change when there is nothing to follow.
	 */
	follow(patch: DocumentPatch): DocumentPatch {
		const linksChange =
			patch.upsertEdges ||
			patch.removeEdges ||
			patch.restoreEdges ||
			patch.upsertScreens ||
			patch.removeScreens ||
			patch.restoreScreens;
		if (!linksChange || !this.screenFilterActive) return patch;
		return withDisplayFields(patch, applyPatch(this.#page.document, patch), this.screenFilter);
	}

	/** Another diagram is open: its screens are not the chosen ones. */
	reset(): void {
		this.screenFilter = noScreenFilter;
	}

	#apply(hidden: readonly NodeKind[], filter: ScreenFilter): void {
		this.screenFilter = filter;
		const page = this.#page;
		const upsertNodes = filteredNodes(page.nodes, page.edges, page.screens, hidden, filter);
		const patch: DocumentPatch = {};
		if (upsertNodes.length) patch.upsertNodes = upsertNodes;
		const same =
			hidden.length === page.hiddenNodeTypes.length &&
			hidden.every((kind) => page.hiddenNodeTypes.includes(kind));
		if (!same) patch.hiddenNodeTypes = [...hidden];
		page.change(patch);
	}
}
