/**
 * The AI canvas builder's way into the diagram: its node and edge operations as changes of
 * the page (each one undo step), with ids and default places of its own.
 */
import type { DiagramEdge, DiagramNode, DocumentPatch, XYPosition } from '$interfaces/diagram';

/** The only way the AI canvas builder changes the diagram. */
export interface AssistantCallbacks {
	createNode(
		kind: string,
		label: string,
		data?: Record<string, unknown>,
		position?: XYPosition
	): string;
	createEdge(source: string, target: string, label?: string): string;
	updateNode(id: string, data: Record<string, unknown>): void;
	deleteNode(id: string): void;
	deleteEdge(id: string): void;
	getNodes(): readonly DiagramNode[];
	getEdges(): readonly DiagramEdge[];
}

/** What the builder's callbacks need of the page. */
export interface AssistantPage {
	readonly nodes: readonly DiagramNode[];
	readonly edges: readonly DiagramEdge[];
	change(patch: DocumentPatch): void;
	updateNodeData(id: string, fields: Record<string, unknown>): void;
	/** Deletes a node with everything that refers to it. */
	deleteNode(id: string): void;
	removeEdges(ids: readonly string[]): void;
}

export function assistantCallbacks(page: AssistantPage, newId: () => string): AssistantCallbacks {
	return {
		createNode: (kind, label, data = {}, position) => {
			const n = page.nodes.length;
			const node: DiagramNode = {
				id: `node-${newId()}`,
				type: kind,
				position: position ?? { x: 100 + 20 * n, y: 100 + 20 * n },
				data: { label, ...data },
				class: ''
			};
			page.change({ upsertNodes: [node] });
			return node.id;
		},
		createEdge: (source, target, label) => {
			const edge: DiagramEdge = {
				id: `edge-${newId()}`,
				source,
				target,
				type: 'typed',
				label,
				data: {}
			};
			page.change({ upsertEdges: [edge] });
			return edge.id;
		},
		updateNode: (id, data) => page.updateNodeData(id, data),
		deleteNode: (id) => {
			if (page.nodes.some((node) => node.id === id)) page.deleteNode(id);
		},
		deleteEdge: (id) => page.removeEdges([id]),
		getNodes: () => page.nodes,
		getEdges: () => page.edges
	};
}
