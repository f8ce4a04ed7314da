/**
 * The editor page's state owner: the open diagram and everything around it while the page is
 * shown. The canvas, the sidebar and the properties panel read its fields and call its
 * operations (`EditorHost`); nothing else changes the diagram.
 *
 * After every change of the document the new version is handed to the engine once, so that
 * the queries that follow (the connection check while a connection is drawn, validation)
 * read the engine's copy; the change also schedules the autosave.
 */
/* eslint-disable svelte/prefer-svelte-reactivity -- the sets, dates and addresses here are
   local values, or replaced whole (the pinned set), never changed in place while watched. */
import type { Catalog, Connection, Engine } from '$engine';
import { applyPatch } from '$engine/patch';
import { noDisplayFacts, type Analysis, type DisplayFacts } from '$interfaces/analysis';
import type {
	DiagramDocument,
	DiagramEdge,
	DiagramNode,
	DocumentPatch,
	EditorMode,
	NodeKind,
	Screen,
	Severity,
	Subview,
	XYPosition
} from '$interfaces/diagram';
import type { ProjectClient } from '../../projects/client';
import type {
	AddNodeOptions,
	ColumnPayload,
	EditorHost,
	LayoutDirection,
	PalettePayload,
	Viewport
} from '../host';
import { nodeFromPayload } from '../palette';
import { contentFingerprint, type SaveableContent } from './fingerprint';
import { serverAutosave } from './server-autosave';
import type { CanvasSnapshot, SnapshotStore } from './snapshot';
import { checkForUpdate, downloadAddress } from './update-check';
import { exportDiagram, pngFileName, readDiagramFile } from '../files/diagram-files';
import { exportConfirmation } from '../sidebar/sidebar-data';
import { exportPagePng } from '../files/png';
import { placeNodes } from './layout-health';
import type { LayoutPositions } from '$interfaces/layout';

export const UNTITLED_PROJECT = 'Untitled Project';
export const AUTOSAVE_DELAY_MS = 3000;
export const UPDATE_CHECK_DELAY_MS = 3000;
export const PANEL_COLLAPSED_KEY = 'pelorant-right-panel-collapsed';
/** How long node moves are animated after a layout or its undo. */
export const LAYOUT_ANIMATION_MS = 350;

/**
 * What the page remembers across visits (module-wide): the fingerprint of the content last
 * written by the autosave, and the last time the page knowingly synchronised with the local
 * server.
 */
export interface SaveMemory {
	lastFingerprint: string;
	serverTime: string | null;
}

export const saveMemory: SaveMemory = { lastFingerprint: '', serverTime: null };

export interface Notifier {
	error(message: string): void;
	success(message: string): void;
	info(message: string): void;
	warning(message: string): void;
}

/** The live preview as the page drives it (not built yet: the app hands in none). */
export interface LivePreviewControl {
	start(projectId: string, hooks: LivePreviewHooks): void;
	stop(): void;
}

/** What the live preview may read and replace while it applies changes from the server. */
export interface LivePreviewHooks {
	nodes(): readonly DiagramNode[];
	edges(): readonly DiagramEdge[];
	screens(): readonly Screen[];
	setNodes(nodes: DiagramNode[]): void;
	setEdges(edges: DiagramEdge[]): void;
	setScreens(screens: Screen[]): void;
	reload(projectId: string): Promise<void>;
	/** Moves the last-known server time (the `timestamp` of a live event). */
	serverTime(time: string): void;
	/** Runs `apply` with the applying flag raised: its changes schedule no autosave. */
	applying(apply: () => void): void;
	connected(connected: boolean): void;
}

/** The pages the editor leaves for (or reopens itself at). */
export type AppPath = '/' | '/editor' | '/projects';

export interface EditorPageOptions {
	engine: () => Engine;
	projects: Pick<ProjectClient, 'listProjects' | 'getProject' | 'createProject' | 'updateProject'>;
	snapshots: SnapshotStore;
	/** Inside the desktop host. */
	desktop: boolean;
	/** The local server, for the server autosave and the update check. */
	localBase: string;
	cloudBase: string;
	/** Rewrites the page's address without navigating (replacing the history entry). */
	replaceAddress(url: URL): void;
	/** Navigates inside the app. */
	goto(path: AppPath, options?: { replaceState?: boolean; noScroll?: boolean }): void;
	notify: Notifier;
	/** Local storage, for the properties panel's collapsed flag. */
	storage?: Pick<Storage, 'getItem' | 'setItem'>;
	/** Asks the desktop host to open an address in the system browser. */
	openUrl?(url: string): Promise<unknown>;
	/** The after-save push of one project to the cloud. */
	pushProject?(projectId: string): Promise<void>;
	signOut?(): Promise<void>;
	live?: LivePreviewControl;
	/** The layout health check of opened projects: may return corrected nodes. */
	checkLayout?(nodes: DiagramNode[], edges: DiagramEdge[]): DiagramNode[];
	/** Where renderers raise their document events. */
	events?: EventTarget;
	memory?: SaveMemory;
	now?: () => Date;
	newId?: () => string;
}

export interface PendingConfirmation {
	title: string;
	message: string;
	confirmLabel: string;
	confirmVariant: 'default' | 'danger';
	onConfirm: () => void;
}

export interface ContextMenu {
	x: number;
	y: number;
	nodeId: string;
}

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

type DocumentChange = Partial<
	Pick<DiagramDocument, 'nodes' | 'edges' | 'screens' | 'subviews' | 'hiddenNodeTypes'>
>;

const emptyAnalysisSeverities: Readonly<Record<string, Severity>> = Object.freeze({});

function message(error: unknown): string {
	return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}

/** Resolves after the browser has drawn `count` frames (at once where nothing is drawn). */
function nextFrames(count: number): Promise<void> {
	if (typeof requestAnimationFrame === 'undefined' || count <= 0) return Promise.resolve();
	return new Promise((resolve) =>
		requestAnimationFrame(() => void nextFrames(count - 1).then(resolve))
	);
}

/** A deep copy that is plain JSON (reactive proxies and undefined fields do not survive). */
function plain<T>(value: T): T {
	return JSON.parse(JSON.stringify(value)) as T;
}

export class EditorPage implements EditorHost {
	// The diagram document. Lists are replaced, never changed in place.
	#nodes = $state.raw<DiagramNode[]>([]);
	#edges = $state.raw<DiagramEdge[]>([]);
	#screens = $state.raw<Screen[]>([]);
	#subviews = $state.raw<Subview[]>([]);
	#hiddenNodeTypes = $state.raw<NodeKind[]>([]);
	#projectName = $state(UNTITLED_PROJECT);
	#projectId = $state<string | null>(null);
	#editorMode = $state<EditorMode>('design');
	#layoutMode = $state(false);
	#layoutDirection = $state<LayoutDirection>('TB');
	#pinned = $state.raw<ReadonlySet<string>>(new Set());
	#analysis = $state.raw<Analysis | null>(null);
	/** Whether the engine still holds an older version of the document. */
	#engineBehind = true;
	#panelCollapsed = $state(false);
	#saving = $state(false);

	selectedNodeId = $state<string | null>(null);
	selectedEdgeId = $state<string | null>(null);
	openScreenId = $state<string | null>(null);
	selectedRegionId = $state<string | null>(null);
	openSubviewId = $state<string | null>(null);

	loading = $state(false);
	ready = $state(false);
	projectListOpen = $state(false);
	analysisOpen = $state(false);
	questionPanelOpen = $state(false);
	traceOpen = $state(false);
	suggestionsShown = $state(false);
	liveConnected = $state(false);
	imageUploading = $state(false);
	generatingTree = $state(false);
	contextMenu = $state.raw<ContextMenu | null>(null);
	confirmation = $state.raw<PendingConfirmation | null>(null);
	/** The newer version the update check found; null when none (or dismissed). */
	updateVersion = $state<string | null>(null);

	viewport = $state.raw<Viewport>({ x: 0, y: 0, zoom: 1 });
	canvasSelection = $state.raw<readonly string[]>([]);
	/** Bumped whenever a whole diagram is opened; the canvas then fits the view to it. */
	viewGeneration = $state(0);
	/** Raised while a picture of the canvas is taken. */
	capturing = $state(false);

	#animating = $state(false);
	/** Every node's position just before the last layout (one level of undo). */
	#layoutUndo = $state.raw<LayoutPositions | null>(null);
	#animationTimer: ReturnType<typeof setTimeout> | undefined;
	readonly visibleSuggestionCount = 0;

	readonly selectedNode: DiagramNode | null = $derived(
		this.selectedNodeId === null
			? null
			: (this.#nodes.find((node) => node.id === this.selectedNodeId) ?? null)
	);

	readonly assistant: AssistantCallbacks;

	#options: EditorPageOptions;
	#memory: SaveMemory;
	#autosaveTimer: ReturnType<typeof setTimeout> | undefined;
	#updateTimer: ReturnType<typeof setTimeout> | undefined;
	#liveApplying = false;
	#listening = false;
	#left = false;

	constructor(options: EditorPageOptions) {
		this.#options = options;
		this.#memory = options.memory ?? saveMemory;
		this.assistant = this.#assistantCallbacks();
	}

	// ---- What the parts read ----

	get nodes(): readonly DiagramNode[] {
		return this.#nodes;
	}
	get edges(): readonly DiagramEdge[] {
		return this.#edges;
	}
	get screens(): readonly Screen[] {
		return this.#screens;
	}
	get subviews(): readonly Subview[] {
		return this.#subviews;
	}
	get hiddenNodeTypes(): readonly NodeKind[] {
		return this.#hiddenNodeTypes;
	}
	get projectName(): string {
		return this.#projectName;
	}
	set projectName(name: string) {
		this.setProjectName(name);
	}
	get currentProjectId(): string | null {
		return this.#projectId;
	}
	get editorMode(): EditorMode {
		return this.#editorMode;
	}
	get layoutMode(): boolean {
		return this.#layoutMode;
	}
	get layoutDirection(): LayoutDirection {
		return this.#layoutDirection;
	}
	get pinnedIds(): ReadonlySet<string> {
		return this.#pinned;
	}
	get animating(): boolean {
		return this.#animating;
	}
	get canUndoLayout(): boolean {
		return this.#layoutUndo !== null;
	}
	get pinnedCount(): number {
		return this.#pinned.size;
	}
	get saving(): boolean {
		return this.#saving;
	}
	get panelCollapsed(): boolean {
		return this.#panelCollapsed;
	}
	get desktop(): boolean {
		return this.#options.desktop;
	}
	/** The validation result and structure analysis of the current document version. */
	get analysis(): Analysis | null {
		return this.#analysis;
	}
	get nodeSeverities(): Readonly<Record<string, Severity>> {
		if (this.#editorMode !== 'strict' || !this.#analysis) return emptyAnalysisSeverities;
		return this.#analysis.validation.nodeSeverities;
	}
	/** Workflow members, muted edges, used columns and screen counts of the current version. */
	get display(): DisplayFacts {
		return this.#analysis?.display ?? noDisplayFacts;
	}
	get catalog(): Catalog {
		return this.#options.engine().catalog;
	}
	get analysisCount(): number {
		return this.#analysis?.analysisCount ?? 0;
	}
	get canExport(): boolean {
		if (this.#editorMode !== 'strict') return true;
		return this.#analysis?.validation.canExport ?? true;
	}
	/** The document as it is saved and handed to the engine. */
	get document(): DiagramDocument {
		return {
			nodes: this.#nodes,
			edges: this.#edges,
			screens: this.#screens,
			subviews: this.#subviews,
			hiddenNodeTypes: this.#hiddenNodeTypes
		};
	}
	/** The last time the page knowingly synchronised with the local server. */
	get serverTime(): string | null {
		return this.#memory.serverTime;
	}

	// ---- Changes ----

	/**
	 * Replaces parts of the document: one engine crossing, one autosave scheduling. A change
	 * of positions alone keeps the analysis: no rule reads where a node stands.
	 */
	#apply(change: DocumentChange, options: { positionsOnly?: boolean } = {}): void {
		if (change.nodes) this.#nodes = change.nodes;
		if (change.edges) this.#edges = change.edges;
		if (change.screens) this.#screens = change.screens;
		if (change.subviews) this.#subviews = change.subviews;
		if (change.hiddenNodeTypes) this.#hiddenNodeTypes = change.hiddenNodeTypes as NodeKind[];
		this.#handToEngine({ analyse: !options.positionsOnly || this.#analysis === null });
		this.#changed();
	}

	#applyPatch(patch: DocumentPatch): void {
		const next = applyPatch(this.document, patch);
		this.#apply({
			nodes: next.nodes,
			edges: next.edges,
			screens: next.screens ?? this.#screens,
			subviews: next.subviews ?? this.#subviews
		});
	}

	/**
	 * Hands the document to the engine and analyses it. A change of positions alone is handed
	 * over only when the engine is next asked about the document: no rule reads positions,
	 * and a drag on a large diagram then costs no crossing at all.
	 */
	#handToEngine({ analyse = true }: { analyse?: boolean } = {}): void {
		this.#engineBehind = true;
		if (!analyse) return;
		try {
			this.#analysis = this.#engine().analyse(this.#editorMode);
		} catch (error) {
			console.error('[Pelorant] The engine refused the diagram:', error);
			this.#analysis = null;
		}
	}

	/** The engine, holding the current document. */
	#engine(): Engine {
		const engine = this.#options.engine();
		if (this.#engineBehind) {
			engine.setDocument(this.document);
			this.#engineBehind = false;
		}
		return engine;
	}

	#reanalyse(): void {
		try {
			this.#analysis = this.#engine().analyse(this.#editorMode);
		} catch (error) {
			console.error('[Pelorant] Analysis failed:', error);
			this.#analysis = null;
		}
	}

	/** A saved field changed: schedule the autosave (not before ready, not for live changes). */
	#changed(): void {
		if (!this.ready || this.#liveApplying) return;
		clearTimeout(this.#autosaveTimer);
		this.#autosaveTimer = setTimeout(() => {
			this.#autosaveTimer = undefined;
			void this.autosave();
		}, AUTOSAVE_DELAY_MS);
	}

	#mapNodes(ids: ReadonlySet<string>, update: (node: DiagramNode) => DiagramNode): DiagramNode[] {
		return this.#nodes.map((node) => (ids.has(node.id) ? update(node) : node));
	}

	setProjectName(name: string): void {
		if (name === this.#projectName) return;
		this.#projectName = name;
		this.#changed();
	}

	addNode(node: DiagramNode, options: AddNodeOptions = {}): void {
		this.#apply({ nodes: [...this.#nodes, node] });
		if (options.select) this.selectNode(node.id);
	}

	dropPaletteNode(payload: PalettePayload, position: XYPosition): void {
		const newId = () => this.#options.newId?.() ?? crypto.randomUUID();
		const node = nodeFromPayload(payload, position, { newId });
		if (node) this.addNode(node, { select: true });
	}

	dropColumn(payload: ColumnPayload, position: XYPosition): void {
		let outcome;
		try {
			outcome = this.#engine().dropColumn({
				tableNodeId: payload.tableNodeId,
				columnName: payload.columnName,
				columnType: payload.columnType,
				position
			});
		} catch (error) {
			console.error('[Pelorant] Column drop failed:', error);
			return;
		}
		this.#applyPatch(outcome.patch);
		this.selectNode(outcome.nodeId);
		this.#options.notify.success(outcome.toast);
	}

	addEdge(edge: DiagramEdge): void {
		this.#apply({ edges: [...this.#edges, edge] });
	}

	moveNode(id: string, position: XYPosition): void {
		this.moveNodes({ [id]: position });
	}

	/** Puts nodes at new places in one change; unknown ids and unmoved nodes are ignored. */
	moveNodes(positions: Readonly<Record<string, XYPosition>>): void {
		const moves = this.#nodes.some((node) => {
			const to = Object.hasOwn(positions, node.id) ? positions[node.id] : undefined;
			return to !== undefined && (node.position.x !== to.x || node.position.y !== to.y);
		});
		if (moves) this.#place(positions);
	}

	#place(positions: Readonly<Record<string, XYPosition>>): void {
		this.#apply({ nodes: placeNodes(this.#nodes, positions) }, { positionsOnly: true });
	}

	removeEdges(ids: readonly string[]): void {
		const gone = new Set(ids);
		if (!this.#edges.some((edge) => gone.has(edge.id))) return;
		this.#apply({ edges: this.#edges.filter((edge) => !gone.has(edge.id)) });
		if (this.selectedEdgeId !== null && gone.has(this.selectedEdgeId)) this.selectedEdgeId = null;
	}

	canConnect(connection: Connection): boolean {
		if (this.#layoutMode) return false;
		try {
			return this.#engine().canConnect(connection, this.#editorMode);
		} catch {
			return false;
		}
	}

	connect(connection: Connection): void {
		if (this.#layoutMode) return;
		let outcome;
		try {
			outcome = this.#engine().connect(connection, this.#editorMode);
		} catch (error) {
			console.error('[Pelorant] Connect failed:', error);
			return;
		}
		if (!outcome.allowed) return;
		this.#applyPatch(outcome.patch);
		if (outcome.toast) this.#options.notify.success(outcome.toast);
	}

	/** Shallow merge into one node's `data`. */
	updateNodeData(id: string, fields: Record<string, unknown>): void {
		if (!this.#nodes.some((n) => n.id === id)) return;
		this.#apply({
			nodes: this.#mapNodes(new Set([id]), (n) => ({ ...n, data: { ...n.data, ...fields } }))
		});
	}

	/** Merges the fields into the selected node's `data`; a new label also renames its regions. */
	updateSelectedNode(fields: Record<string, unknown>): void {
		const id = this.selectedNodeId;
		if (id === null || !this.#nodes.some((n) => n.id === id)) return;
		const nodes = this.#mapNodes(new Set([id]), (n) => ({ ...n, data: { ...n.data, ...fields } }));
		let screens = this.#screens;
		if (typeof fields.label === 'string') {
			try {
				// Asked of the engine's copy, which still holds the node before this change.
				const { upsertScreens } = this.#engine().renameComponent(id, fields.label);
				if (upsertScreens?.length) {
					screens = applyPatch({ nodes, edges: [], screens }, { upsertScreens }).screens ?? screens;
				}
			} catch (error) {
				console.error('[Pelorant] Renaming regions failed:', error);
			}
		}
		this.#apply({ nodes, screens });
	}

	/** Removes a node with everything that refers to it (a screen node takes its screen along). */
	deleteNode(id: string): void {
		this.#applyEngineRemoval((engine) => engine.deleteNode(id));
	}

	deleteSelectedNode(): void {
		if (this.selectedNodeId === null) return;
		this.deleteNode(this.selectedNodeId);
		this.selectedNodeId = null;
		this.questionPanelOpen = false;
	}

	/** Removes a screen with its screen node and that node's edges. */
	deleteScreen(screenId: string): void {
		this.#applyEngineRemoval((engine) => engine.deleteScreen(screenId));
	}

	/** Applies a removal the engine works out on its copy, then forgets what it removed. */
	#applyEngineRemoval(removal: (engine: Engine) => DocumentPatch): void {
		let patch: DocumentPatch;
		try {
			patch = removal(this.#engine());
		} catch (error) {
			console.error('[Pelorant] Delete failed:', error);
			return;
		}
		this.#applyPatch(patch);
		this.#forget(patch);
	}

	/** Selection, pins and open views that named removed records. */
	#forget(patch: DocumentPatch): void {
		const nodes = new Set(patch.removeNodes ?? []);
		if (this.selectedNodeId !== null && nodes.has(this.selectedNodeId)) {
			this.selectedNodeId = null;
			this.questionPanelOpen = false;
		}
		if (this.selectedEdgeId !== null && patch.removeEdges?.includes(this.selectedEdgeId)) {
			this.selectedEdgeId = null;
		}
		if (this.contextMenu && nodes.has(this.contextMenu.nodeId)) this.contextMenu = null;
		if ([...nodes].some((id) => this.#pinned.has(id))) {
			this.#pinned = new Set([...this.#pinned].filter((id) => !nodes.has(id)));
		}
		if (this.canvasSelection.some((id) => nodes.has(id))) {
			this.canvasSelection = this.canvasSelection.filter((id) => !nodes.has(id));
		}
		if (this.openScreenId !== null && patch.removeScreens?.includes(this.openScreenId)) {
			this.openScreenId = null;
			this.selectedRegionId = null;
		}
	}

	// ---- Selection and views ----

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

	closePanel(): void {
		this.selectedNodeId = null;
		this.questionPanelOpen = false;
	}

	togglePanelCollapsed(): void {
		this.#panelCollapsed = !this.#panelCollapsed;
		try {
			this.#options.storage?.setItem(PANEL_COLLAPSED_KEY, String(this.#panelCollapsed));
		} catch {
			// Storage may be unavailable; the flag then lasts for this page only.
		}
	}

	openScreen(screenId: string): void {
		if (!this.#screens.some((screen) => screen.id === screenId)) return;
		this.openSubviewId = null;
		this.openScreenId = screenId;
		this.selectedRegionId = null;
	}

	closeScreen(): void {
		this.openScreenId = null;
		this.selectedRegionId = null;
	}

	createSubview(subview: Subview): void {
		this.#apply({ subviews: [...this.#subviews, subview] });
		this.openSubview(subview.id);
	}

	openSubview(id: string): void {
		if (!this.#subviews.some((subview) => subview.id === id)) return;
		this.closeScreen();
		this.selectedNodeId = null;
		this.openSubviewId = id;
	}

	closeSubview(): void {
		this.openSubviewId = null;
	}

	deleteSubview(id: string): void {
		if (!this.#subviews.some((subview) => subview.id === id)) return;
		this.#apply({ subviews: this.#subviews.filter((subview) => subview.id !== id) });
		if (this.openSubviewId === id) this.openSubviewId = null;
	}

	// ---- Modes ----

	/** Design ⇄ strict; strict also opens the analysis panel and shows suggestions. */
	toggleEditorMode(): void {
		this.setEditorMode(this.#editorMode === 'design' ? 'strict' : 'design');
	}

	setEditorMode(mode: EditorMode): void {
		if (mode === this.#editorMode) return;
		this.#editorMode = mode;
		if (mode === 'strict') {
			this.analysisOpen = true;
			this.suggestionsShown = true;
		} else {
			this.suggestionsShown = false;
		}
		this.#reanalyse();
		this.#changed();
	}

	toggleLayoutMode(): void {
		if (!this.#layoutMode) {
			this.#layoutMode = true;
			this.clearSelection();
			return;
		}
		this.#layoutMode = false;
		this.#pinned = new Set();
		this.#layoutUndo = null;
		if (this.#nodes.some((node) => node.data.pinned)) {
			this.#apply({
				nodes: this.#nodes.map((node) =>
					node.data.pinned ? { ...node, data: { ...node.data, pinned: false }, class: '' } : node
				)
			});
		}
		if (this.#projectId !== null) void this.saveProject();
	}

	setLayoutDirection(direction: LayoutDirection): void {
		this.#layoutDirection = direction;
	}

	/** Layout mode: pins or unpins a node (images cannot be pinned). */
	togglePin(id: string): void {
		const node = this.#nodes.find((n) => n.id === id);
		if (!node || node.type === 'image') return;
		const pinned = new Set(this.#pinned);
		const pin = !pinned.has(id);
		if (pin) pinned.add(id);
		else pinned.delete(id);
		this.#pinned = pinned;
		this.#apply({
			nodes: this.#mapNodes(new Set([id]), (n) => ({
				...n,
				data: { ...n.data, pinned: pin },
				class: pin ? 'pinned' : ''
			}))
		});
	}

	/**
	 * Lays out the diagram in the current direction: around the selected node (it keeps its
	 * place; only nodes within two edge steps move), else everything but the pinned nodes.
	 */
	autoLayout(): void {
		const around = this.selectedNodeId ?? undefined;
		let positions: LayoutPositions;
		try {
			// The engine holds the current document: it is handed over after every change.
			positions = this.#engine().layoutDocument({
				direction: this.#layoutDirection,
				strategy: 'auto',
				...(around ? { around } : { pinned: [...this.#pinned] })
			}).positions;
		} catch (error) {
			console.error('[Pelorant] Layout failed:', error);
			this.#options.notify.error(message(error) || 'Layout failed');
			return;
		}
		if (Object.keys(positions).length === 0) return;
		this.#layoutUndo = Object.fromEntries(
			this.#nodes.map((node) => [node.id, { ...node.position }])
		);
		this.#animate();
		this.#place(positions);
	}

	/** Puts every node back where the last layout found it; nodes added since stay. */
	undoLayout(): void {
		const before = this.#layoutUndo;
		if (!before) return;
		this.#layoutUndo = null;
		this.#animate();
		this.#place(before);
	}

	#animate(): void {
		this.#animating = true;
		clearTimeout(this.#animationTimer);
		this.#animationTimer = setTimeout(() => (this.#animating = false), LAYOUT_ANIMATION_MS);
	}

	// ---- Diagram files ----

	/** Downloads a picture of the canvas (nothing when there is no node to draw). */
	async exportPng(): Promise<void> {
		const nodes = this.#nodes.filter((node) => node.type !== 'image');
		if (nodes.length === 0) return;
		// The canvas draws only what is on screen; for the picture it draws every node.
		this.capturing = true;
		try {
			await nextFrames(2);
			await exportPagePng(nodes, pngFileName(this.#projectName));
		} catch (error) {
			console.error('[Pelorant] PNG export failed:', error);
		} finally {
			this.capturing = false;
		}
	}

	/** Downloads the specification file; in strict mode with errors, after a confirmation. */
	exportJson(): void {
		const run = () => {
			try {
				exportDiagram(this.#engine(), {
					document: plain(this.document),
					projectName: this.#projectName,
					mode: this.#editorMode
				});
			} catch (error) {
				console.error('[Pelorant] Export failed:', error);
			}
		};
		const validation = this.#analysis?.validation;
		if (this.#editorMode === 'strict' && validation && !validation.canExport) {
			this.confirm({
				...exportConfirmation(validation.errorCount),
				confirmVariant: 'default',
				onConfirm: run
			});
			return;
		}
		run();
	}

	/**
	 * Replaces the open diagram by a specification file's, as a new unsaved project, laid out
	 * afresh. A refused file changes nothing and shows why.
	 */
	async importDiagram(file: File): Promise<void> {
		let imported;
		try {
			imported = await readDiagramFile(this.#engine(), file);
		} catch (error) {
			this.#options.notify.error(message(error) || 'Failed to read file.');
			return;
		}
		this.#stopLive();
		this.closeScreen();
		this.openSubviewId = null;
		this.selectedNodeId = null;
		this.selectedEdgeId = null;
		this.contextMenu = null;
		this.#pinned = new Set();
		this.#layoutUndo = null;
		this.#projectName = imported.projectName;
		this.#projectId = null;
		const { document } = imported;
		this.#apply({
			nodes: document.nodes,
			edges: document.edges,
			screens: document.screens ?? [],
			subviews: []
		});
		this.autoLayout();
		this.viewGeneration++;
		this.#forgetProjectAddress();
		this.#options.notify.success(imported.message);
	}

	/** The address names no project any more (an imported diagram is not saved yet). */
	#forgetProjectAddress(): void {
		if (typeof location === 'undefined') return;
		const url = new URL(location.href);
		if (!url.searchParams.has('project')) return;
		url.searchParams.delete('project');
		this.#options.replaceAddress(url);
	}

	toggleAnalysis(): void {
		this.analysisOpen = !this.analysisOpen;
	}

	toggleSuggestions(): void {
		this.suggestionsShown = !this.suggestionsShown;
	}

	// ---- Dialogs ----

	openProjectList(): void {
		this.projectListOpen = true;
	}

	closeProjectList(): void {
		this.projectListOpen = false;
	}

	confirm(confirmation: PendingConfirmation): void {
		this.confirmation = confirmation;
	}

	cancelConfirmation(): void {
		this.confirmation = null;
	}

	// ---- Projects ----

	#saveable(): SaveableContent {
		return {
			nodes: this.#nodes,
			edges: this.#edges,
			screens: this.#screens,
			subviews: this.#subviews,
			hiddenNodeTypes: this.#hiddenNodeTypes,
			projectName: this.#projectName
		};
	}

	#now(): Date {
		return this.#options.now?.() ?? new Date();
	}

	/** Opens a project from the local server (or the serving site); errors are shown. */
	async loadProject(id: string): Promise<void> {
		try {
			await this.#loadProject(id);
		} catch (error) {
			this.#options.notify.error(message(error) || 'Failed to load project');
		}
	}

	async #loadProject(id: string): Promise<void> {
		const project = await this.#options.projects.getProject(id);
		// The project client has normalised the document (edges, screens, a legacy background).
		const document = project.canvas_state;
		const loaded = {
			nodes: document.nodes ?? [],
			edges: document.edges ?? [],
			screens: document.screens ?? [],
			subviews: document.subviews ?? [],
			hiddenNodeTypes: document.hiddenNodeTypes ?? []
		};
		this.closeScreen();
		this.openSubviewId = null;
		this.selectedNodeId = null;
		this.selectedEdgeId = null;
		this.#pinned = new Set();
		this.#projectName = typeof project.name === 'string' ? project.name : UNTITLED_PROJECT;
		this.#projectId = project.id ?? id;
		this.projectListOpen = false;
		this.#memory.serverTime = typeof project.updated_at === 'string' ? project.updated_at : null;
		const nodes = this.#options.checkLayout?.(loaded.nodes, loaded.edges) ?? loaded.nodes;
		this.#apply({ ...loaded, nodes });
		this.viewGeneration++;

		this.#rewriteAddress(this.#projectId);
		this.#startLive(this.#projectId);
	}

	#rewriteAddress(projectId: string): void {
		if (typeof location === 'undefined') return;
		const url = new URL(location.href);
		if (url.searchParams.get('project') === projectId) return;
		url.searchParams.set('project', projectId);
		this.#options.replaceAddress(url);
	}

	/** The explicit save: update the open project, or adopt one of the same name, or create one. */
	async saveProject(): Promise<void> {
		this.#saving = true;
		try {
			const name = this.#projectName;
			const content = plain({
				nodes: this.#nodes,
				edges: this.#edges,
				screens: this.#screens,
				subviews: this.#subviews,
				hiddenNodeTypes: this.#hiddenNodeTypes
			});
			const { projects } = this.#options;
			let id = this.#projectId;
			if (id === null) {
				let namesake: { id: string } | undefined;
				try {
					namesake = (await projects.listProjects()).find((project) => project.name === name);
				} catch {
					namesake = undefined;
				}
				if (namesake) {
					id = namesake.id;
					this.#adopt(id);
					await projects.updateProject(id, { name, canvas_state: content });
				} else {
					const created = await projects.createProject(name, content);
					id = created.id;
					this.#adopt(id);
				}
			} else {
				await projects.updateProject(id, { name, canvas_state: content });
			}
			this.#memory.serverTime = this.#now().toISOString();
			this.#options.pushProject?.(id).catch((error: unknown) => {
				console.warn('[Pelorant] Push after save failed:', error);
			});
		} catch (error) {
			this.#options.notify.error(message(error) || 'Failed to save');
		} finally {
			this.#saving = false;
		}
	}

	#adopt(id: string): void {
		if (this.#projectId === id) return;
		this.#projectId = id;
		this.#changed();
	}

	newProject(): void {
		this.#options.live?.stop();
		this.liveConnected = false;
		this.closeScreen();
		this.openSubviewId = null;
		this.selectedNodeId = null;
		this.selectedEdgeId = null;
		this.contextMenu = null;
		this.#pinned = new Set();
		this.#projectName = UNTITLED_PROJECT;
		this.#projectId = null;
		this.projectListOpen = false;
		this.#apply({ nodes: [], edges: [], screens: [], subviews: [], hiddenNodeTypes: [] });
		this.viewGeneration++;
		this.#options.snapshots.remove().then(
			() => {
				this.#memory.lastFingerprint = '';
				console.log('[Pelorant] State cleared');
			},
			(error: unknown) => console.error('[Pelorant] Clearing the snapshot failed:', error)
		);
		this.#options.goto('/editor', { replaceState: true, noScroll: true });
	}

	backToProjects(): void {
		this.#stopLive();
		this.#options.goto(this.#options.desktop ? '/' : '/projects');
	}

	async signOut(): Promise<void> {
		await this.#options.signOut?.();
	}

	// ---- Autosave ----

	/** True while an autosave is scheduled. */
	get autosavePending(): boolean {
		return this.#autosaveTimer !== undefined;
	}

	/** The autosave itself (normally run by its timer). */
	async autosave(): Promise<void> {
		const content = this.#saveable();
		const fingerprint = contentFingerprint(content);
		if (fingerprint === this.#memory.lastFingerprint) return;
		const projectId = this.#projectId;
		const snapshot: CanvasSnapshot = {
			...(plain({
				nodes: content.nodes,
				edges: content.edges,
				screens: content.screens,
				subviews: content.subviews,
				hiddenNodeTypes: content.hiddenNodeTypes
			}) as Pick<CanvasSnapshot, 'nodes' | 'edges' | 'screens' | 'subviews' | 'hiddenNodeTypes'>),
			projectName: content.projectName,
			editorMode: this.#editorMode,
			currentProjectId: projectId,
			lastSaved: this.#now().toISOString()
		};
		try {
			await this.#options.snapshots.write(snapshot);
		} catch (error) {
			console.error('[Pelorant] Auto-save failed:', error);
			return;
		}
		this.#memory.lastFingerprint = fingerprint;
		console.log('[Pelorant] Auto-saved at', this.#now().toLocaleTimeString());

		if (!this.#options.desktop || projectId === null) return;
		const outcome = await serverAutosave({
			base: this.#options.localBase,
			projectId,
			content: {
				nodes: snapshot.nodes,
				edges: snapshot.edges,
				screens: snapshot.screens ?? [],
				subviews: snapshot.subviews ?? [],
				projectName: content.projectName
			},
			knownServerTime: this.#memory.serverTime
		});
		if (outcome.written && outcome.updatedAt) this.#memory.serverTime = outcome.updatedAt;
	}

	// ---- Page life ----

	/** Page start: the project in the address, else the snapshot; then ready, timers, events. */
	async start(address: URL): Promise<void> {
		this.#left = false;
		const projectId = address.searchParams.get('project');
		let loaded = false;
		if (projectId) {
			this.loading = true;
			try {
				await this.#loadProject(projectId);
				loaded = true;
			} catch (error) {
				console.error('Failed to load project from URL:', error);
			} finally {
				this.loading = false;
			}
		}
		if (this.#left) return;
		if (!loaded) await this.#restoreSnapshot();
		if (this.#left) return;

		this.ready = true;
		try {
			this.#panelCollapsed = this.#options.storage?.getItem(PANEL_COLLAPSED_KEY) === 'true';
		} catch {
			this.#panelCollapsed = false;
		}
		if (this.#options.desktop) {
			this.#updateTimer = setTimeout(() => void this.#checkForUpdate(), UPDATE_CHECK_DELAY_MS);
		}
		this.#listen();
		this.#warnAboutBlobUrls();
	}

	/** Leaving the page: live preview and listeners stop; a pending autosave still runs. */
	leave(): void {
		this.#left = true;
		this.#stopLive();
		clearTimeout(this.#updateTimer);
		this.#updateTimer = undefined;
		clearTimeout(this.#animationTimer);
		this.#unlisten();
	}

	async #restoreSnapshot(): Promise<void> {
		let snapshot: CanvasSnapshot | undefined;
		let document: DiagramDocument;
		try {
			snapshot = await this.#options.snapshots.read();
			if (!snapshot) {
				this.#handToEngine();
				return;
			}
			document = this.#engine().normaliseDocument({
				...snapshot,
				nodes: Array.isArray(snapshot.nodes) ? snapshot.nodes : [],
				edges: Array.isArray(snapshot.edges) ? snapshot.edges : []
			});
		} catch (error) {
			console.error('[Pelorant] Load failed:', error);
			this.#handToEngine();
			return;
		}
		const projectName =
			typeof snapshot.projectName === 'string' ? snapshot.projectName : UNTITLED_PROJECT;
		// Hidden kinds count as none here: a diagram with hidden kinds is written once more.
		this.#memory.lastFingerprint = contentFingerprint({
			nodes: document.nodes,
			edges: document.edges,
			screens: document.screens,
			subviews: document.subviews,
			projectName
		});
		this.#projectName = projectName;
		this.#projectId =
			typeof snapshot.currentProjectId === 'string' ? snapshot.currentProjectId : null;
		if (snapshot.editorMode === 'strict' || snapshot.editorMode === 'design') {
			this.#editorMode = snapshot.editorMode;
		}
		this.#apply({
			nodes: document.nodes,
			edges: document.edges,
			screens: document.screens ?? [],
			subviews: document.subviews ?? [],
			hiddenNodeTypes: document.hiddenNodeTypes ?? []
		});
		this.viewGeneration++;
		if (this.#projectId !== null) this.#startLive(this.#projectId);
	}

	#warnAboutBlobUrls(): void {
		const items: string[] = [];
		for (const node of this.#nodes) {
			const url = node.data.url;
			if (typeof url === 'string' && url.startsWith('blob:')) {
				const label = typeof node.data.label === 'string' && node.data.label;
				items.push(`node "${label || node.id}"`);
			}
		}
		for (const screen of this.#screens) {
			if (typeof screen.imageUrl === 'string' && screen.imageUrl.startsWith('blob:')) {
				items.push(`screen "${screen.name ?? ''}"`);
			}
		}
		if (items.length > 0) {
			console.warn(
				'[Pelorant] ' +
					items.length +
					' item(s) use temporary blob: URLs that may need re-attaching:',
				items
			);
		}
	}

	// ---- Update notice ----

	async #checkForUpdate(): Promise<void> {
		this.#updateTimer = undefined;
		const latest = await checkForUpdate({
			localBase: this.#options.localBase,
			cloudBase: this.#options.cloudBase
		});
		if (latest && !this.#left) this.updateVersion = latest;
	}

	/** "Download & Install": the download page in the system browser. */
	async installUpdate(): Promise<void> {
		try {
			await this.#options.openUrl?.(downloadAddress(this.#options.cloudBase));
		} catch (error) {
			this.#options.notify.error(message(error) || 'Could not open the download page');
		}
	}

	dismissUpdate(): void {
		this.updateVersion = null;
	}

	// ---- Live preview ----

	#startLive(projectId: string): void {
		this.#options.live?.start(projectId, this.#liveHooks());
	}

	#stopLive(): void {
		this.#options.live?.stop();
		this.liveConnected = false;
	}

	#liveHooks(): LivePreviewHooks {
		return {
			nodes: () => this.#nodes,
			edges: () => this.#edges,
			screens: () => this.#screens,
			setNodes: (nodes) => this.#apply({ nodes }),
			setEdges: (edges) => this.#apply({ edges }),
			setScreens: (screens) => this.#apply({ screens }),
			reload: async (projectId) => {
				try {
					await this.#loadProject(projectId);
				} catch (error) {
					console.error('[LivePreview] Reload failed:', error);
				}
			},
			serverTime: (time) => (this.#memory.serverTime = time),
			applying: (apply) => {
				this.#liveApplying = true;
				try {
					apply();
				} finally {
					this.#liveApplying = false;
				}
			},
			connected: (connected) => (this.liveConnected = connected)
		};
	}

	// ---- Document events raised by renderers ----

	#onShadowUnshadow = (event: Event) => {
		const edgeId = (event as CustomEvent<{ edgeId?: unknown }>).detail?.edgeId;
		if (typeof edgeId !== 'string') return;
		const edge = this.#edges.find((e) => e.id === edgeId);
		if (!edge?.data || !('shadowed' in edge.data || 'shadowPosition' in edge.data)) return;
		const data = { ...edge.data };
		delete data.shadowed;
		delete data.shadowPosition;
		this.#apply({ edges: this.#edges.map((e) => (e.id === edgeId ? { ...e, data } : e)) });
	};

	#onShadowClick = (event: Event) => {
		const id = (event as CustomEvent<{ sourceTransformId?: unknown }>).detail?.sourceTransformId;
		if (typeof id === 'string' && this.#nodes.some((node) => node.id === id)) this.selectNode(id);
	};

	#listen(): void {
		const target = this.#options.events;
		if (!target || this.#listening) return;
		target.addEventListener('shadowunshadow', this.#onShadowUnshadow);
		target.addEventListener('shadowclick', this.#onShadowClick);
		this.#listening = true;
	}

	#unlisten(): void {
		const target = this.#options.events;
		if (!target || !this.#listening) return;
		target.removeEventListener('shadowunshadow', this.#onShadowUnshadow);
		target.removeEventListener('shadowclick', this.#onShadowClick);
		this.#listening = false;
	}

	// ---- The AI canvas builder's callbacks ----

	#assistantCallbacks(): AssistantCallbacks {
		const newId = () => this.#options.newId?.() ?? crypto.randomUUID();
		return {
			createNode: (kind, label, data = {}, position) => {
				const n = this.#nodes.length;
				const node: DiagramNode = {
					id: `node-${newId()}`,
					type: kind,
					position: position ?? { x: 100 + 20 * n, y: 100 + 20 * n },
					data: { label, ...data },
					class: ''
				};
				this.#apply({ nodes: [...this.#nodes, node] });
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
				this.#apply({ edges: [...this.#edges, edge] });
				return edge.id;
			},
			updateNode: (id, data) => this.updateNodeData(id, data),
			deleteNode: (id) => {
				if (!this.#nodes.some((node) => node.id === id)) return;
				this.#apply({
					nodes: this.#nodes.filter((node) => node.id !== id),
					edges: this.#edges.filter((edge) => edge.source !== id && edge.target !== id)
				});
				this.#forget({ removeNodes: [id] });
			},
			deleteEdge: (id) => this.removeEdges([id]),
			getNodes: () => this.#nodes,
			getEdges: () => this.#edges
		};
	}
}
