/**
 * The document events renderers raise (on the document, as DOM events): an edge asks to be
 * drawn unshadowed, a shadow's source transform is clicked.
 */
import type { DiagramEdge, DiagramNode, DocumentPatch } from '$interfaces/diagram';

/** What the events need of the page. */
export interface EventsPage {
	readonly nodes: readonly DiagramNode[];
	readonly edges: readonly DiagramEdge[];
	change(patch: DocumentPatch): void;
	selectNode(id: string): void;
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

	return {
		/** Starts listening (once). */
		listen() {
			if (!target || listening) return;
			target.addEventListener('shadowunshadow', onShadowUnshadow);
			target.addEventListener('shadowclick', onShadowClick);
			listening = true;
		},
		destroy() {
			if (!target || !listening) return;
			target.removeEventListener('shadowunshadow', onShadowUnshadow);
			target.removeEventListener('shadowclick', onShadowClick);
			listening = false;
		}
	};
}
