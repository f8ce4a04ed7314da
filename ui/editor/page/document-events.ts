/**
 * The document events renderers raise (on the document, as DOM events): an edge asks to be
 * drawn unshadowed, a shadow's source transform is clicked, a suggestion card is accepted or
 * dismissed, a decision tree is asked for.
 */
import type { DiagramEdge, DiagramNode, DocumentPatch } from '$interfaces/diagram';

/** What the events need of the page. */
export interface EventsPage {
	readonly nodes: readonly DiagramNode[];
	readonly edges: readonly DiagramEdge[];
	change(patch: DocumentPatch): void;
	selectNode(id: string): void;
	createFromSuggestion(id: string): void;
	dismissSuggestion(id: string): void;
	askDecisionTree(nodeId: string): void;
}

export function documentEvents(page: EventsPage, target: EventTarget | undefined) {
	let listening = false;

	const onShadowUnshadow = (event: Event) => {
		const edgeId = (event as CustomEvent<{ edgeId?: unknown }>).detail?.edgeId;
		if (typeof edgeId !== 'string') return;
		const edge = page.edges.find((e) => e.id === edgeId);
		if (!edge?.data || !('shadowed' in edge.data || 'shadowPosition' in edge.data)) return;
		const data = { ...edge.data };
		delete data.shadowed;
		delete data.shadowPosition;
		page.change({ upsertEdges: [{ ...edge, data }] });
	};

	const onShadowClick = (event: Event) => {
		const id = (event as CustomEvent<{ sourceTransformId?: unknown }>).detail?.sourceTransformId;
		if (typeof id === 'string' && page.nodes.some((node) => node.id === id)) page.selectNode(id);
	};

	const nodeIdOf = (event: Event) => {
		const id = (event as CustomEvent<{ nodeId?: unknown }>).detail?.nodeId;
		return typeof id === 'string' ? id : null;
	};
	const onZombieClick = (event: Event) => {
		const id = nodeIdOf(event);
		if (id !== null) page.createFromSuggestion(id);
	};
	const onZombieDismiss = (event: Event) => {
		const id = nodeIdOf(event);
		if (id !== null) page.dismissSuggestion(id);
	};
	const onGenerateTree = (event: Event) => {
		const id = nodeIdOf(event);
		if (id !== null) page.askDecisionTree(id);
	};
	const listeners: [string, (event: Event) => void][] = [
		['generatetree', onGenerateTree],
		['shadowunshadow', onShadowUnshadow],
		['shadowclick', onShadowClick],
		['zombieclick', onZombieClick],
		['zombiedismiss', onZombieDismiss]
	];

	return {
		/** Starts listening (once). */
		listen() {
			if (!target || listening) return;
			for (const [name, listener] of listeners) target.addEventListener(name, listener);
			listening = true;
		},
		destroy() {
			if (!target || !listening) return;
			for (const [name, listener] of listeners) target.removeEventListener(name, listener);
			listening = false;
		}
	};
}
