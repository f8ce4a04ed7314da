/**
 * What the editor page offers the parts drawn inside it.
 *
 * The editor page (`EditorPage`, one Svelte 5 class) owns the working diagram. The canvas,
 * the sidebar and the properties panel only read the values below and call these operations;
 * none of them changes the diagram by other means. Fields are reactive (`$state`) on the page,
 * so components that read them re-render on change.
 *
 * Operations of parts of the editor that do not exist yet are optional: a control whose
 * operation is absent is shown without effect (or hidden, where that reads better).
 */
import type {
	DiagramEdge,
	DiagramNode,
	EditorMode,
	NodeKind,
	Region,
	Screen,
	Severity,
	Subview,
	XYPosition
} from '$interfaces/diagram';
import type { Catalog, Connection } from '$engine';
import type { DisplayFacts } from '$interfaces/analysis';
import type { DrawOverlays } from './canvas/drawn';
import type { IntakeOutcome, TakenImage } from './images/intake';
import type { CommandPage } from './commands';

export interface Viewport {
	x: number;
	y: number;
	zoom: number;
}

export type LayoutDirection = 'TB' | 'BT' | 'LR' | 'RL';

/** The payload a palette button carries while it is dragged (format "text/plain"). */
export interface PalettePayload {
	type: string;
	subType?: string;
	_isPelorantNode: true;
}

/** The payload a table's column row carries while it is dragged (format "application/json"). */
export interface ColumnPayload {
	type: 'table-column';
	tableNodeId: string;
	columnName: string;
	columnType: string;
}

export interface AddNodeOptions {
	/** Select the new node, which opens the properties panel. */
	select?: boolean;
}

/** What the canvas reads and calls. */
export interface CanvasHost {
	readonly nodes: readonly DiagramNode[];
	readonly edges: readonly DiagramEdge[];
	readonly editorMode: EditorMode;
	readonly layoutMode: boolean;
	readonly selectedNodeId: string | null;
	readonly selectedEdgeId: string | null;
	/** Worst validation severity per node id; empty in design mode. */
	readonly nodeSeverities: Readonly<Record<string, Severity>>;
	/** Workflow members, muted edges and used table columns of the current document. */
	readonly display: DisplayFacts;
	/** Raised for 350 ms after an automatic layout or its undo: node moves are animated. */
	readonly animating: boolean;
	/**
	 * Bumped whenever a whole diagram is opened (project load, snapshot, import, new project)
	 * or laid out: the canvas then fits the view to all its nodes.
	 */
	readonly viewGeneration: number;
	/** Raised while a picture of the canvas is taken: every node is drawn, visible or not. */
	readonly capturing?: boolean;
	/**
	 * The node to bring into view (one just added), or to centre (one found); a new object
	 * for every request.
	 */
	readonly revealRequest?: { id: string; centre?: boolean } | null;

	/** Remembered from every canvas move; converts drop points into diagram coordinates. */
	viewport: Viewport;
	/** Ids of the nodes selected on the canvas (several with the multi-selection key). */
	canvasSelection: readonly string[];

	/** The connection rule for the current mode; false in layout mode. */
	canConnect(connection: Connection): boolean;
	/** Adds the edge the connection rule makes (and grows a table joined to a retrieved point). */
	connect(connection: Connection): void;
	/** Tells the user why the connection rule refuses a connection they tried to draw. */
	explainRefusal?(connection: Connection): void;
	/** New places for the nodes of one drag, by id, as one change. */
	moveNodes(positions: Readonly<Record<string, XYPosition>>): void;
	removeEdges(ids: readonly string[]): void;
	/** Creates the node a palette payload stands for at a diagram position, selected. */
	dropPaletteNode?(payload: PalettePayload, position: XYPosition): void;
	/**
	 * Creates, as one change, the retrieved data point a table column dropped at a diagram
	 * position becomes (with the edge from its table), selected.
	 */
	dropColumn(payload: ColumnPayload, position: XYPosition): void;

	/** Select a node (opens the properties panel) or nothing; clears the edge selection. */
	selectNode(id: string | null): void;
	/** Selects a node and puts the focus in its properties' label field (a double click). */
	editNode?(id: string): void;
	/** Select an edge (opens the edge panel) or nothing; clears the node selection. */
	selectEdge(id: string | null): void;
	/** Pane click: clears node and edge selection, the context menu and the question panel. */
	clearSelection(): void;
	/** Layout mode: adds the node to or removes it from the pinned set. */
	togglePin(id: string): void;
	openScreen(screenId: string): void;
	/** Right click on a node: selects it and opens the node menu at the pointer (client pixels). */
	openContextMenu?(nodeId: string, x: number, y: number): void;

	/** Suggestion and shadow nodes drawn beside the stored ones, and the drag of a suggestion. */
	readonly overlays?: DrawOverlays;
	/** A drag starts on a suggestion card. */
	suggestionDragStart?(id: string): void;
	/** The stored node under the pointer while a suggestion is dragged (or none). */
	suggestionDragOver?(nodeId: string | null): void;
	/** The suggestion's drag ends: merged into the drop target, if any. */
	suggestionDragStop?(): void;
	/** A shadow node dropped: its edge remembers the place. */
	moveShadow?(edgeId: string, position: XYPosition): void;
}

/** What the sidebar reads and calls (its buttons run the editor's commands). */
export interface SidebarHost extends CommandPage {
	readonly nodes: readonly DiagramNode[];
	projectName: string;
	readonly saving: boolean;
	readonly currentProjectId: string | null;
	readonly editorMode: EditorMode;
	readonly layoutMode: boolean;
	readonly layoutDirection: LayoutDirection;
	readonly canUndoLayout: boolean;
	readonly pinnedCount: number;
	readonly screens: readonly Screen[];
	readonly subviews: readonly Subview[];
	/** Region and element counts of each screen. */
	readonly display: DisplayFacts;
	/** The engine's tables: the palette's data types and their colours. */
	readonly catalog: Catalog;
	readonly analysisCount: number;
	readonly suggestionsShown: boolean;
	readonly visibleSuggestionCount: number;
	/** False in strict mode while validation forbids the export. */
	readonly canExport: boolean;
	readonly canvasSelection: readonly string[];

	readonly canUndo: boolean;
	readonly canRedo: boolean;

	setProjectName(name: string): void;
	undo(): void;
	redo(): void;
	newProject(): void;
	openProjectList(): void;
	saveProject(): Promise<void>;
	backToProjects(): void;
	toggleLayoutMode(): void;
	setLayoutDirection(direction: LayoutDirection): void;
	autoLayout?(): void;
	undoLayout?(): void;
	/** Design ⇄ strict; strict also opens the analysis panel and shows suggestions. */
	toggleEditorMode(): void;
	addNode(node: DiagramNode, options?: AddNodeOptions): void;
	/** Shallow merge into one node's `data` (image opacity and the like). */
	updateNodeData(id: string, fields: Record<string, unknown>): void;
	/** Removes a node with the deletion cascade (edges, region links, subview entries). */
	deleteNode(id: string): void;

	createEmptyScreen?(): void;
	/** Compresses, uploads and measures images, one after another (the drop zones' work). */
	takeImages?(
		files: File[],
		progress?: (done: number, total: number) => void
	): Promise<IntakeOutcome>;
	/** An image node per taken image. */
	addImageNodes?(images: readonly TakenImage[]): void;
	/** A screen per taken image; only a single one is opened. */
	screensFromImages?(images: readonly TakenImage[]): void;
	openScreen(screenId: string): void;
	deleteScreen?(screenId: string): void;
	exportScreen?(screenId: string): void;
	importScreen?(file: File): Promise<void>;
	createSubview?(subview: Subview): void;
	openSubview?(id: string): void;
	deleteSubview?(id: string): void;

	toggleAnalysis?(): void;
	toggleSuggestions?(): void;
	exportJson?(): void;
	exportPng?(): Promise<void>;
	importDiagram?(file: File): Promise<void>;
	signOut(): Promise<void>;
}

/** What the properties panel's owner (the page) does with the panel's callbacks. */
export interface PropertiesHost {
	readonly selectedNode: DiagramNode | null;
	readonly nodes: readonly DiagramNode[];
	/** The engine's tables: the data types offered and their colours. */
	readonly catalog: Catalog;
	readonly panelCollapsed: boolean;
	/** The node whose panel puts the focus in its label field once shown. */
	readonly labelFocusFor?: string | null;
	/** The panel has put the focus in the label field. */
	labelFocused?(): void;
	/** Merges the fields into the selected node's `data`; a non-empty label renames its regions. */
	updateSelectedNode(fields: Record<string, unknown>): void;
	/** Deselects the node and closes the element question panel. */
	closePanel(): void;
	deleteSelectedNode(): void;
	togglePanelCollapsed(): void;
	askAi?(): void;
}

export type EditorHost = CanvasHost & SidebarHost & PropertiesHost;

/** What the screen view calls to change the open screen and its regions. */
export interface ScreenViewOps {
	readonly openScreen: Screen | null;
	rename(screenId: string, name: string): void;
	/** The open screen's new region list; edits under one `key` in quick succession are one step. */
	updateRegions(regions: readonly Region[], key?: string): void;
	selectRegion(id: string | null): void;
	setRegionLabel(regionId: string, label: string): void;
	removeRegion(regionId: string): void;
	promoteRegion(regionId: string): void;
	demoteRegion(regionId: string): void;
	/** Lists a node in a region (the region element palette's drop and pick). */
	addNodeToRegion(nodeId: string, regionId: string): void;
	/** A new node of `kind` made from the open screen and listed in the region; its id. */
	createAndPlace(kind: NodeKind, data: Record<string, unknown>, regionId: string): string | null;
	newRegionId(): string;
}

/** What the screen view reads of the page. */
export interface ScreenViewHost {
	readonly nodes: readonly DiagramNode[];
	readonly catalog: Catalog;
	readonly currentProjectId: string | null;
	readonly imageUploading: boolean;
	readonly selectedRegionId: string | null;
	readonly screenOps: ScreenViewOps;
	closeScreen(): void;
	exportScreen?(screenId: string): void;
	/** Attaches a new image to the open screen (compressed and uploaded); regions stay. */
	attachImage?(file: File): Promise<void>;
}
