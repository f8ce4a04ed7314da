/**
 * Layout mode: pinning nodes, the automatic layout in a chosen direction and its animation.
 * A layout is one ordinary change: the undo takes it back.
 */
/* eslint-disable svelte/prefer-svelte-reactivity -- the sets and dates here are local values,
   or replaced whole, never changed in place while watched. */
import type { Engine } from '$engine';
import type { DiagramEdge, DiagramNode, DocumentPatch } from '$interfaces/diagram';
import type { LayoutDirection } from '../host';
import { dataPatch, layoutPatch } from './edits';

/** How long node moves are animated after a layout or its undo. */
export const LAYOUT_ANIMATION_MS = 350;
/** The history kind of a layout step. */
export const LAYOUT_STEP = 'layout';

/** What layout mode needs of the page. */
export interface LayoutPage {
	readonly nodes: readonly DiagramNode[];
	readonly edges: readonly DiagramEdge[];
	readonly selectedNodeId: string | null;
	engine(): Engine;
	change(patch: DocumentPatch, options?: { positionsOnly?: boolean; kind?: string }): void;
	clearSelection(): void;
	/** The newest undo step's kind. */
	readonly newestStepKind: string | undefined;
	undo(): void;
	/** The layout mode was left with a project open: it is saved. */
	left(): void;
	/** The view should show the whole diagram after a layout. */
	fitView(): void;
	error(message: string): void;
}

export class LayoutMode {
	active = $state(false);
	direction = $state<LayoutDirection>('TB');
	animating = $state(false);
	readonly #page: LayoutPage;
	#timer: ReturnType<typeof setTimeout> | undefined;
	/** The pinned nodes: pins live in the nodes' data while layout mode is on. */
	readonly pinned: ReadonlySet<string>;

	constructor(page: LayoutPage) {
		this.#page = page;
		this.pinned = $derived(
			new Set(page.nodes.filter((node) => node.data.pinned === true).map((node) => node.id))
		);
	}

	get canUndo(): boolean {
		return this.#page.newestStepKind === LAYOUT_STEP;
	}

	toggle(): void {
		if (!this.active) {
			this.active = true;
			this.#page.clearSelection();
			return;
		}
		this.active = false;
		const pinned = new Set(this.pinned);
		if (pinned.size) {
			this.#page.change(
				dataPatch(this.#page.nodes, pinned, { pinned: false }, () => ({ class: '' }))
			);
		}
		this.#page.left();
	}

	/** Pins or unpins a node (images cannot be pinned). */
	togglePin(id: string): void {
		const node = this.#page.nodes.find((n) => n.id === id);
		if (!node || node.type === 'image') return;
		const pin = !this.pinned.has(id);
		this.#page.change(
			dataPatch([node], new Set([id]), { pinned: pin }, () => ({ class: pin ? 'pinned' : '' }))
		);
	}

	/**
	 * Lays out the diagram in the current direction: around the selected node (it keeps its
	 * place; only nodes within two edge steps move), else everything but the pinned nodes.
	 */
	run(): void {
		const around = this.#page.selectedNodeId ?? undefined;
		let patch: DocumentPatch;
		try {
			// Positions, and the sides each edge now meets its nodes at.
			const layout = this.#page.engine().layoutDocument({
				direction: this.direction,
				strategy: 'auto',
				...(around ? { around } : { pinned: [...this.pinned] })
			});
			patch = layoutPatch(this.#page.nodes, this.#page.edges, layout);
		} catch (error) {
			console.error('[Pelorant] Layout failed:', error);
			this.#page.error((error instanceof Error && error.message) || 'Layout failed');
			return;
		}
		if (!patch.upsertNodes?.length && !patch.upsertEdges?.length) return;
		this.animate();
		this.#page.change(patch, { positionsOnly: true, kind: LAYOUT_STEP });
		this.#page.fitView();
	}

	/** Takes the last layout back, when it is the newest change. */
	undo(): void {
		if (!this.canUndo) return;
		this.animate();
		this.#page.undo();
	}

	animate(): void {
		this.animating = true;
		clearTimeout(this.#timer);
		this.#timer = setTimeout(() => (this.animating = false), LAYOUT_ANIMATION_MS);
	}

	destroy(): void {
		clearTimeout(this.#timer);
	}
}
