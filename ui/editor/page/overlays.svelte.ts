/**
 * Suggestion and shadow nodes: drawn beside the diagram, derived from each document version by
 * the engine, never saved. This controller keeps what the user did with them while the page
 * lives (suggestions created, merged or dismissed; where each was first put; the suggestion
 * being dragged) and turns accepting one into a single change of the diagram.
 *
 * A created or merged suggestion stays handled only while what it made is in the diagram: an
 * undo that takes the node or edge away brings the card back, a redo hides it again. A
 * dismissed suggestion (and a merge that made nothing) stays handled while the page lives.
 */
/* eslint-disable svelte/prefer-svelte-reactivity -- the maps here are replaced whole or are
   memory no view reads. */
import { untrack } from 'svelte';
import type { Engine } from '$engine';
import type { Analysis } from '$interfaces/analysis';
import type {
	DiagramEdge,
	DiagramNode,
	DocumentPatch,
	EditorMode,
	XYPosition
} from '$interfaces/diagram';
import { noShadows, type Shadows, type SuggestionNode } from '$interfaces/overlays';
import type { Notifier } from '../context';

/** What the overlays need of the page. */
export interface OverlaysPage {
	readonly nodes: readonly DiagramNode[];
	readonly edges: readonly DiagramEdge[];
	readonly editorMode: EditorMode;
	/** Replaced with every analysed document version. */
	readonly analysis: Analysis | null;
	readonly suggestionsShown: boolean;
	engine(): Engine;
	change(patch: DocumentPatch): void;
	selectNode(id: string | null): void;
}

export interface OverlaysOptions {
	newId(): string;
	notify: Notifier;
}

/** What handling a suggestion left in the diagram: while it is there, the suggestion stays handled. */
type Handled = { kind: 'dismissed' } | { kind: 'node'; id: string } | { kind: 'edge'; id: string };

const SUGGESTION_ONLY = new Set(['isZombie', 'suggestedFor', 'violation', 'autoMatchScore']);

export class Overlays {
	readonly #page: OverlaysPage;
	readonly #options: OverlaysOptions;
	#handled = $state.raw(new Map<string, Handled>());
	/** The first place each suggestion was drawn at. */
	readonly #places = new Map<string, XYPosition>();
	/** The suggestion being dragged, and the stored node of its kind under the pointer. */
	dragged = $state<string | null>(null);
	dropTarget = $state<string | null>(null);

	/** The engine's suggestions for the current version, while they are shown. */
	readonly #generated: SuggestionNode[] = $derived.by(() => {
		if (!this.#page.suggestionsShown) return [];
		// Once per analysed version (a move alone is no new version: cards keep their places).
		void this.#page.analysis;
		const mode = this.#page.editorMode;
		try {
			return untrack(() => this.#page.engine().suggestions(mode));
		} catch (error) {
			console.error('[Pelorant] Suggestions failed:', error);
			return [];
		}
	});

	/** The suggestions drawn: not handled, each at its remembered place. */
	readonly visible: SuggestionNode[] = $derived.by(() => {
		const generated = this.#generated;
		const handled = this.#handled;
		// The diagram's ids are read only when a suggestion was taken: then it counts as handled
		// while what it became is still there.
		let nodes: Set<string> | undefined;
		let edges: Set<string> | undefined;
		const stillHandled = (entry: Handled | undefined) => {
			if (entry === undefined) return false;
			if (entry.kind === 'dismissed') return true;
			if (entry.kind === 'node') {
				nodes ??= new Set(this.#page.nodes.map((node) => node.id));
				return nodes.has(entry.id);
			}
			edges ??= new Set(this.#page.edges.map((edge) => edge.id));
			return edges.has(entry.id);
		};
		const shown: SuggestionNode[] = [];
		for (const suggestion of generated) {
			if (stillHandled(handled.get(suggestion.id))) continue;
			let place = this.#places.get(suggestion.id);
			if (!place) {
				place = suggestion.position;
				this.#places.set(suggestion.id, place);
			}
			shown.push(place === suggestion.position ? suggestion : { ...suggestion, position: place });
		}
		return shown;
	});

	/** Shadow nodes, hidden transforms and redirected ends; asked of the engine only when an edge is shadowed. */
	readonly shadows: Shadows = $derived.by(() => {
		const edges = this.#page.edges;
		void this.#page.nodes;
		if (!edges.some((edge) => edge.data?.shadowed === true)) return noShadows;
		try {
			return this.#page.engine().shadows();
		} catch (error) {
			console.error('[Pelorant] Shadows failed:', error);
			return noShadows;
		}
	});

	constructor(page: OverlaysPage, options: OverlaysOptions) {
		this.#page = page;
		this.#options = options;
	}

	get count(): number {
		return this.visible.length;
	}

	/** The kind of the suggestion being dragged: stored nodes of it are drop targets. */
	get dragKind(): string | null {
		if (this.dragged === null) return null;
		return this.#find(this.dragged)?.type ?? null;
	}

	/** Adds the suggested node (and its edge) as one change, and selects it. */
	create(id: string): void {
		const suggestion = this.#find(id);
		if (!suggestion) return;
		const data: Record<string, unknown> = {};
		for (const [key, value] of Object.entries(suggestion.data)) {
			if (!SUGGESTION_ONLY.has(key)) data[key] = value;
		}
		const node: DiagramNode = {
			id: this.#options.newId(),
			type: suggestion.type,
			position: { ...suggestion.position },
			data: data as DiagramNode['data']
		};
		const edge = this.#edge(suggestion, node.id);
		this.#page.change(
			edge ? { upsertNodes: [node], upsertEdges: [edge] } : { upsertNodes: [node] }
		);
		this.#handle(id, { kind: 'node', id: node.id });
		this.#page.selectNode(node.id);
		this.#options.notify.success(`Created ${suggestion.type} from suggestion`);
	}

	dismiss(id: string): void {
		if (!this.#find(id)) return;
		this.#handle(id, { kind: 'dismissed' });
		this.#options.notify.info('Suggestion dismissed');
	}

	/** Joins the suggestion to a stored node of its kind: its edge (if any) now ends there. */
	merge(id: string, targetId: string): void {
		const suggestion = this.#find(id);
		const target = this.#page.nodes.find((node) => node.id === targetId);
		if (!suggestion || !target) return;
		if (target.type !== suggestion.type) {
			this.#options.notify.error('Cannot merge: node types do not match');
			return;
		}
		const edge = this.#edge(suggestion, target.id);
		if (edge) this.#page.change({ upsertEdges: [edge] });
		this.#handle(id, edge ? { kind: 'edge', id: edge.id } : { kind: 'dismissed' });
		const label =
			typeof target.data.label === 'string' && target.data.label ? target.data.label : 'node';
		this.#options.notify.success(`Merged suggestion with ${label}`);
	}

	/** A drag starts on a canvas node: a visible suggestion becomes the dragged one. */
	dragStart(id: string): void {
		if (this.#find(id)) {
			this.dragged = id;
			this.dropTarget = null;
		}
	}

	/** The stored node under the pointer while a suggestion is dragged (or none). */
	dragOver(nodeId: string | null): void {
		const kind = this.dragKind;
		if (kind === null) return;
		const node = nodeId === null ? undefined : this.#page.nodes.find((n) => n.id === nodeId);
		this.dropTarget = node && node.type === kind ? node.id : null;
	}

	/** The drag ends: over a drop target the suggestion is merged into it; elsewhere nothing changes. */
	dragStop(): void {
		const dragged = this.dragged;
		const target = this.dropTarget;
		this.dragged = null;
		this.dropTarget = null;
		if (dragged !== null && target !== null) this.merge(dragged, target);
	}

	/** A shadow node dropped somewhere: its edge remembers the place. */
	moveShadow(edgeId: string, position: XYPosition): void {
		const edge = this.#page.edges.find((e) => e.id === edgeId);
		if (!edge) return;
		const data = { ...edge.data, shadowPosition: { x: position.x, y: position.y } };
		this.#page.change({ upsertEdges: [{ ...edge, data }] });
	}

	#find(id: string): SuggestionNode | undefined {
		return this.visible.find((suggestion) => suggestion.id === id);
	}

	#handle(id: string, entry: Handled): void {
		const next = new Map(this.#handled);
		next.set(id, entry);
		this.#handled = next;
		this.#places.delete(id);
	}

	/** The suggested edge with the suggestion's own end replaced; no handles, no marker. */
	#edge(suggestion: SuggestionNode, nodeId: string): DiagramEdge | null {
		const suggested = suggestion.suggestedEdge;
		if (!suggested) return null;
		const end = (id: string) => (id === suggestion.id ? nodeId : id);
		return {
			id: this.#options.newId(),
			source: end(suggested.source),
			target: end(suggested.target),
			type: 'typed',
			data: { edgeType: suggested.edgeType }
		};
	}
}
