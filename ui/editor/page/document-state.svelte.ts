/**
 * The open diagram: what is saved, handed to the engine and undone. Lists are replaced,
 * never changed in place, so readers see a new list whenever something in it changed.
 */
import { applyPatch } from '$engine/patch';
import type {
	DiagramDocument,
	DiagramEdge,
	DiagramNode,
	DocumentPatch,
	NodeKind,
	Screen,
	Subview
} from '$interfaces/diagram';

export class DocumentState {
	nodes = $state.raw<DiagramNode[]>([]);
	edges = $state.raw<DiagramEdge[]>([]);
	screens = $state.raw<Screen[]>([]);
	subviews = $state.raw<Subview[]>([]);
	hiddenNodeTypes = $state.raw<NodeKind[]>([]);

	/** The document as it is saved and handed to the engine. */
	get document(): DiagramDocument {
		return {
			nodes: this.nodes,
			edges: this.edges,
			screens: this.screens,
			subviews: this.subviews,
			hiddenNodeTypes: this.hiddenNodeTypes
		};
	}

	/** Applies a change; lists it leaves alone keep their identity. */
	apply(patch: DocumentPatch): void {
		this.#set(applyPatch(this.document, patch));
	}

	/** A whole other diagram (a project opened, a file imported, a new project). */
	replace(document: Partial<DiagramDocument>): void {
		this.#set({
			nodes: document.nodes ?? [],
			edges: document.edges ?? [],
			screens: document.screens ?? [],
			subviews: document.subviews ?? [],
			hiddenNodeTypes: document.hiddenNodeTypes ?? []
		});
	}

	#set(next: DiagramDocument): void {
		if (next.nodes !== this.nodes) this.nodes = next.nodes;
		if (next.edges !== this.edges) this.edges = next.edges;
		if (next.screens && next.screens !== this.screens) this.screens = next.screens;
		if (next.subviews && next.subviews !== this.subviews) this.subviews = next.subviews;
		const hidden = (next.hiddenNodeTypes ?? []) as NodeKind[];
		if (hidden !== this.hiddenNodeTypes) this.hiddenNodeTypes = hidden;
	}

	node(id: string): DiagramNode | undefined {
		return this.nodes.find((node) => node.id === id);
	}
}
