// A canvas host that keeps the diagram in memory: what the editor page does for the canvas,
// without storage, so the canvas can be measured and looked at on its own.
import { applyPatch, engine, type Connection } from '$engine';
import { noDisplayFacts, type DisplayFacts } from '$interfaces/analysis';
import type {
	DiagramDocument,
	DiagramEdge,
	DiagramNode,
	EditorMode,
	Severity,
	XYPosition
} from '$interfaces/diagram';
import type {
	AddNodeOptions,
	CanvasHost,
	ColumnPayload,
	PalettePayload,
	Viewport
} from '$editor/host';
import { SessionState } from '$editor/page/session-state.svelte';

export class MemoryHost implements CanvasHost {
	nodes = $state.raw<DiagramNode[]>([]);
	edges = $state.raw<DiagramEdge[]>([]);
	editorMode = $state<EditorMode>('design');
	layoutMode = $state(false);
	/** Selection and viewport as the editor page keeps them. */
	readonly session = new SessionState();
	nodeSeverities = $state.raw<Record<string, Severity>>({});
	display = $state.raw<DisplayFacts>(noDisplayFacts);
	animating = $state(false);
	viewGeneration = $state(0);
	pinned: string[] = [];

	constructor(document: DiagramDocument) {
		this.nodes = document.nodes;
		this.edges = document.edges;
		this.#sync();
	}

	#behind = false;

	#sync() {
		engine().setDocument({ nodes: this.nodes, edges: this.edges });
		this.display = engine().displayFacts();
		this.#behind = false;
	}

	/** The engine with the current document; moves are handed over when it is next asked, as the page does. */
	#engine() {
		if (this.#behind) this.#sync();
		return engine();
	}

	#apply(document: DiagramDocument) {
		this.nodes = document.nodes;
		this.edges = document.edges;
		this.#sync();
	}

	canConnect(connection: Connection): boolean {
		return !this.layoutMode && this.#engine().canConnect(connection, this.editorMode);
	}

	connect(connection: Connection): void {
		if (this.layoutMode) return;
		const outcome = this.#engine().connect(connection, this.editorMode);
		if (outcome.allowed)
			this.#apply(applyPatch({ nodes: this.nodes, edges: this.edges }, outcome.patch));
	}

	moveNodes(positions: Readonly<Record<string, XYPosition>>): void {
		this.nodes = this.nodes.map((node) =>
			positions[node.id] ? { ...node, position: { ...positions[node.id] } } : node
		);
		this.#behind = true;
	}

	removeEdges(ids: readonly string[]): void {
		this.edges = this.edges.filter((edge) => !ids.includes(edge.id));
		this.#sync();
	}

	addNode(node: DiagramNode, options?: AddNodeOptions): void {
		this.nodes = [...this.nodes, node];
		if (options?.select) this.selectNode(node.id);
		this.#sync();
	}

	dropColumn(payload: ColumnPayload, position: XYPosition): void {
		const { tableNodeId, columnName, columnType } = payload;
		const outcome = this.#engine().dropColumn({ tableNodeId, columnName, columnType, position });
		this.#apply(applyPatch({ nodes: this.nodes, edges: this.edges }, outcome.patch));
		this.selectNode(outcome.nodeId);
	}

	dropPaletteNode(payload: PalettePayload, position: XYPosition): void {
		this.addNode(
			{
				id: crypto.randomUUID(),
				type: payload.type,
				position,
				data: { label: `New ${payload.type}` }
			},
			{ select: true }
		);
	}

	get selectedNodeId(): string | null {
		return this.session.selectedNodeId;
	}
	get selectedEdgeId(): string | null {
		return this.session.selectedEdgeId;
	}
	get viewport(): Viewport {
		return this.session.viewport;
	}
	set viewport(viewport: Viewport) {
		this.session.viewport = viewport;
	}
	get canvasSelection(): readonly string[] {
		return this.session.canvasSelection;
	}
	set canvasSelection(ids: readonly string[]) {
		this.session.canvasSelection = ids;
	}

	selectNode(id: string | null): void {
		this.session.selectNode(id);
	}

	selectEdge(id: string | null): void {
		this.session.selectEdge(id);
	}

	clearSelection(): void {
		this.session.clearSelection();
	}

	togglePin(id: string): void {
		const pinned = !this.pinned.includes(id);
		this.pinned = pinned ? [...this.pinned, id] : this.pinned.filter((other) => other !== id);
		this.nodes = this.nodes.map((node) =>
			node.id === id
				? { ...node, class: pinned ? 'pinned' : '', data: { ...node.data, pinned } }
				: node
		);
	}

	openScreen(screenId: string): void {
		console.log(`openScreen ${screenId}`);
	}
}
