/**
 * What the user is doing with the open diagram, apart from the diagram itself: selection,
 * the open screen or subview, panels, the viewport. Not saved with the document and not
 * undone; reset when another diagram is opened.
 */
/* eslint-disable svelte/prefer-svelte-reactivity -- the sets and dates here are local values,
   or replaced whole, never changed in place while watched. */
import type { DocumentPatch } from '$interfaces/diagram';
import type { Viewport } from '../host';

export interface ContextMenu {
	x: number;
	y: number;
	nodeId: string;
}

export class SessionState {
	selectedNodeId = $state<string | null>(null);
	selectedEdgeId = $state<string | null>(null);
	/** Ids of the nodes selected on the canvas (several with the multi-selection key). */
	canvasSelection = $state.raw<readonly string[]>([]);
	contextMenu = $state.raw<ContextMenu | null>(null);
	openScreenId = $state<string | null>(null);
	selectedRegionId = $state<string | null>(null);
	openSubviewId = $state<string | null>(null);
	questionPanelOpen = $state(false);
	viewport = $state.raw<Viewport>({ x: 0, y: 0, zoom: 1 });

	selectNode(id: string | null): void {
		this.selectedNodeId = id;
		this.selectedEdgeId = null;
	}

	selectEdge(id: string | null): void {
		this.selectedEdgeId = id;
		this.selectedNodeId = null;
	}

	clearSelection(): void {
		this.selectedNodeId = null;
		this.selectedEdgeId = null;
		this.contextMenu = null;
		this.questionPanelOpen = false;
	}

	closeScreen(): void {
		this.openScreenId = null;
		this.selectedRegionId = null;
	}

	/** Another diagram is opened: nothing of the last one stays selected or open. */
	reset(): void {
		this.clearSelection();
		this.closeScreen();
		this.openSubviewId = null;
		this.canvasSelection = [];
	}

	/** Selection and open views that named records a change removed. */
	forget(patch: DocumentPatch): void {
		const nodes = new Set(patch.removeNodes ?? []);
		if (nodes.size) {
			if (this.selectedNodeId !== null && nodes.has(this.selectedNodeId)) {
				this.selectedNodeId = null;
				this.questionPanelOpen = false;
			}
			if (this.contextMenu && nodes.has(this.contextMenu.nodeId)) this.contextMenu = null;
			if (this.canvasSelection.some((id) => nodes.has(id))) {
				this.canvasSelection = this.canvasSelection.filter((id) => !nodes.has(id));
			}
		}
		if (this.selectedEdgeId !== null && patch.removeEdges?.includes(this.selectedEdgeId)) {
			this.selectedEdgeId = null;
		}
		if (this.openScreenId !== null && patch.removeScreens?.includes(this.openScreenId)) {
			this.closeScreen();
		}
		if (this.openSubviewId !== null && patch.removeSubviews?.includes(this.openSubviewId)) {
			this.openSubviewId = null;
		}
	}
}
