/**
 * The editor page's store: the open diagram, what the user is doing with it, and the one
 * way the diagram changes.
 *
 * Every change of the document is a `DocumentPatch` applied by `change`: the page's copy
 * and the engine's copy take the same patch (the engine's when it is next asked), the
 * history records how to take it back, the autosave is scheduled. Operations that follow
 * rules (deleting with what refers to it, connecting, renaming regions, layout) ask the
 * engine for their patch; the page builds patches only for edits no rule takes part in.
 *
 * Each further concern is a controller in its own file: autosave, project I/O, layout mode,
 * diagram files, the update notice and the live preview's hooks.
 */
/* eslint-disable svelte/prefer-svelte-reactivity -- the sets and dates here are local values,
   or replaced whole, never changed in place while watched. */
import type { Catalog, Connection, Engine } from '$engine';
import { inversePatch, touchedIds } from '$engine/inverse';
import { composePatches, isEmptyPatch } from '$engine/patch';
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
import type { Notifier } from '../context';
import { nodeFromPayload, paletteNode, shortcutEntries } from '../palette';
import { assistantCallbacks, type AssistantCallbacks } from './assistant';
import { documentEvents } from './document-events';
import {
	autosaveController,
	saveMemory,
	type AutosaveController,
	type SaveMemory
} from './autosave';
import { serverSaver, type ServerSaver } from './conflicts';
import { DiagramFiles, type PendingConfirmation } from './diagram-files.svelte';
import { DocumentState } from './document-state.svelte';
import { edgeCommands, type EdgeCommands } from './edge-commands';
import { Filters } from './filters.svelte';
import { SubviewEdits } from './subview-edits';
import type { EdgeForm } from '../edge-panel/edge-form';
import { dataPatch, duplicatePatch, joinPatches, layoutPatch, movePatch } from './edits';
import { History } from './history.svelte';
import type { LayoutCorrection } from './layout-health';
import { LAYOUT_STEP, LayoutMode } from './layout-mode.svelte';
import {
	liveController,
	type LiveController,
	type LivePreviewControl,
	type LiveState
} from './live-hooks';
import { ProjectIO, UNTITLED_PROJECT, type AppPath } from './project-io';
import { SetAsideRecords } from './set-aside';
import { ScreenOps } from './screen-ops';
import { ImageIntake } from './image-intake';
import { exportScreenFile, readScreenFile } from '../files/screen-files';
import type { IntakeOutcome, IntakeSteps, TakenImage } from '../images/intake';
import { SessionState, type ContextMenu } from './session-state.svelte';
import type { SnapshotStore } from './snapshot';
import { UpdateNotice } from './update-notice.svelte';
import { BuilderChat } from '../../ai/builder.svelte';
import { ModelClient } from '../../ai/client.svelte';
import { Overlays } from './overlays.svelte';
import { DecisionTrees } from './decision-trees.svelte';
import type { DrawOverlays } from '../canvas/drawn';
import { ElementChat } from '../../ai/element-chat.svelte';

export { UNTITLED_PROJECT } from './project-io';
export { AUTOSAVE_DELAY_MS, saveMemory, type SaveMemory } from './autosave';
export { UPDATE_CHECK_DELAY_MS } from './update-notice.svelte';
export { LAYOUT_ANIMATION_MS } from './layout-mode.svelte';
export type { LivePreviewControl, LivePreviewHooks } from './live-hooks';
export type { PendingConfirmation } from './diagram-files.svelte';
export type { ContextMenu } from './session-state.svelte';
export type { AppPath } from './project-io';
export type { AssistantCallbacks } from './assistant';

export type { Notifier } from '../context';
export const PANEL_COLLAPSED_KEY = 'pelorant-right-panel-collapsed';
/**
 * Changes queued for the engine (handed over composed, a burst as one change) before the whole
 * document is handed over instead.
 */
const MAX_PENDING_PATCHES = 1000;
/**
 * Changes from outside come in bursts (an agent writing node after node): they are analysed
 * once none has come for this long, and at the latest this long after the first unanalysed one.
 */
const OUTSIDE_ANALYSIS_QUIET_MS = 150;
const OUTSIDE_ANALYSIS_LATEST_MS = 2000;
/** The longest an idle page keeps a change the analysis does not read from the engine. */
const IDLE_HAND_OVER_MS = 1000;

export interface EditorPageOptions {
	engine: () => Engine;
	projects: Pick<ProjectClient, 'listProjects' | 'getProject' | 'createProject' | 'updateProject'>;
	snapshots: SnapshotStore;
	/** Inside the desktop host. */
	desktop: boolean;
	/** The local server, for the server autosave and the update check. */
	localBase: string;
	/**
	 * Prefix of the project paths the edge commands write to: by default the local server
	 * inside the host, the page's own origin otherwise.
	 */
	apiBase?: string;
	cloudBase: string;
	/** Rewrites the page's address without navigating (replacing the history entry). */
	replaceAddress(url: URL): void;
	/** Navigates inside the app. */
	goto(path: AppPath, options?: { replaceState?: boolean; noScroll?: boolean }): void;
	notify: Notifier;
	/** Local storage: the properties panel's collapsed flag, the model server's settings, the element conversations. */
	storage?: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;
	/** The model-server client both AI chats share; one of the page's own when absent. */
	modelClient?: ModelClient;
	/** A GET to the local server (the builder's file reads); the app's request helper when absent. */
	localRequest?(path: string): Promise<Response>;
	/** Asks the desktop host to open an address in the system browser. */
	openUrl?(url: string): Promise<unknown>;
	/** The after-save push of one project to the cloud. */
	pushProject?(projectId: string): Promise<void>;
	signOut?(): Promise<void>;
	live?: LivePreviewControl;
	/** The layout health check of opened projects: the correction a badly laid-out one needs. */
	checkLayout?(nodes: DiagramNode[], edges: DiagramEdge[]): LayoutCorrection | null;
	/** Where renderers raise their document events. */
	events?: EventTarget;
	memory?: SaveMemory;
	now?: () => Date;
	newId?: () => string;
	/** Uniform in [0, 1), like Math.random: where new nodes are shaken to. */
	random?: () => number;
	/** Image intake steps in place of the browser's (compression, loading) and the stores'. */
	imageSteps?: Partial<IntakeSteps>;
	/** The origin of the page's own paths (the cloud file store's); the page's own by default. */
	pageOrigin?: string;
}

/** Where a change comes from: the user's own (undoable), an undo or redo, or outside. */
export type ChangeOrigin = 'user' | 'history' | 'outside';

export interface ChangeOptions {
	origin?: ChangeOrigin;
	/** Edits under the same key in quick succession are one undo step (a typing burst). */
	key?: string;
	/** What kind of change it is, where its undo cares (a layout). */
	kind?: string;
	/** Only positions change: the analysis stays (no rule reads where a node stands). */
	positionsOnly?: boolean;
	/** Only how things are drawn changes (a highlight): the analysis stays (no rule reads it). */
	displayOnly?: boolean;
}

const emptyAnalysisSeverities: Readonly<Record<string, Severity>> = Object.freeze({});

export class EditorPage implements EditorHost {
	/** The diagram: saved, handed to the engine, undone. */
	readonly doc = new DocumentState();
	/** Selection, open views, viewport: neither saved nor undone. */
	readonly session = new SessionState();
	readonly history = new History();
	readonly layout: LayoutMode;
	readonly files: DiagramFiles;
	readonly projectIO: ProjectIO;
	readonly updateNotice: UpdateNotice;
	readonly assistant: AssistantCallbacks;
	/** The model server both AI chats talk to. */
	readonly modelClient: ModelClient;
	/** The AI canvas builder's chat. */
	readonly builder: BuilderChat;
	/** The element question panel's conversations. */
	readonly elementChat: ElementChat;
	/** Screens and their regions: what the screen view and the sidebar's screen list call. */
	readonly screenOps: ScreenOps;
	/** Dropped, pasted and attached images. */
	readonly images: ImageIntake;
	readonly #edges: EdgeCommands;
	/** The kind and screen filters of the main canvas. */
	readonly filters: Filters;
	/** What the subview view changes of the open subview. */
	readonly subview: SubviewEdits;
	/** Suggestion and shadow nodes: derived per version, never saved. */
	readonly suggestions: Overlays;
	/** The project's decision trees, the generation dialog and the tree shown. */
	readonly trees: DecisionTrees;

	#projectName = $state(UNTITLED_PROJECT);
	#projectId = $state<string | null>(null);
	#editorMode = $state<EditorMode>('design');
	#analysis = $state.raw<Analysis | null>(null);
	#panelCollapsed = $state(false);
	#saving = $state(false);

	loading = $state(false);
	ready = $state(false);
	projectListOpen = $state(false);
	analysisOpen = $state(false);
	traceOpen = $state(false);
	suggestionsShown = $state(false);
	/** The live preview of outside changes: off, or following the open project. */
	liveState = $state<LiveState>('off');
	imageUploading = $state(false);
	confirmation = $state.raw<PendingConfirmation | null>(null);
	/** The node the canvas brings into view next (a new object per request). */
	revealRequest = $state.raw<{ id: string; centre?: boolean } | null>(null);
	/** The quick-find box is open. */
	quickFindOpen = $state(false);
	/** The list of shortcuts ("?") is open. */
	shortcutsOpen = $state(false);
	/** The node whose properties panel puts the focus in its label field once shown. */
	labelFocusFor = $state<string | null>(null);
	/** Bumped whenever the view should show the whole diagram (one opened, a layout). */
	viewGeneration = $state(0);

	readonly selectedNode: DiagramNode | null = $derived(
		this.session.selectedNodeId === null
			? null
			: (this.doc.node(this.session.selectedNodeId) ?? null)
	);

	readonly #options: EditorPageOptions;
	readonly #memory: SaveMemory;
	readonly #autosave: AutosaveController;
	readonly #saver: ServerSaver;
	readonly #live: LiveController;
	/**
	 * Changes the engine's copy has not taken yet, in order; null when the whole document
	 * is to be handed over. `#heldVersion` is the engine's held version after the last
	 * hand-over: another holder in between means the whole document again.
	 */
	#pending: DocumentPatch[] | null = null;
	#heldVersion = -1;
	readonly #events: { listen(): void; destroy(): void };
	#left = false;
	#idleHandOver: (() => void) | null = null;
	/** An analysis is scheduled for changes from outside, due since the time given. */
	#analysisDue = false;
	#analysisDueSince = 0;
	#analysisTimer: ReturnType<typeof setTimeout> | undefined;

	constructor(options: EditorPageOptions) {
		this.#options = options;
		this.#memory = options.memory ?? saveMemory;
		const now = () => this.#now();
		// eslint-disable-next-line @typescript-eslint/no-this-alias -- read by the getters below
		const page = this;
		const setAside = new SetAsideRecords(() => this.engine());
		const saver = (this.#saver = serverSaver(this, {
			projects: options.projects,
			memory: this.#memory,
			warning: (message) => options.notify.warning(message)
		}));
		this.#autosave = autosaveController(this, {
			snapshots: options.snapshots,
			desktop: options.desktop,
			projects: options.projects,
			saver,
			memory: this.#memory,
			now,
			setAside
		});
		this.#live = liveController(
			{
				get nodes() {
					return page.nodes;
				},
				get edges() {
					return page.edges;
				},
				get screens() {
					return page.screens;
				},
				change: (patch, changeOptions) => this.change(patch, changeOptions),
				reload: (projectId) => this.projectIO.open(projectId),
				serverTime: (time) => (this.#memory.serverTime = time),
				liveState: (state) => (this.liveState = state)
			},
			options.live
		);
		this.layout = new LayoutMode({
			get nodes() {
				return page.nodes;
			},
			get edges() {
				return page.edges;
			},
			get selectedNodeId() {
				return page.session.selectedNodeId;
			},
			get newestStepKind() {
				return page.history.newestKind;
			},
			engine: () => this.engine(),
			change: (patch, changeOptions) => this.change(patch, changeOptions),
			clearSelection: () => this.clearSelection(),
			undo: () => this.undo(),
			left: () => {
				if (this.#projectId !== null) void this.saveProject();
			},
			fitView: () => this.viewGeneration++,
			error: (message) => this.#options.notify.error(message)
		});
		this.files = new DiagramFiles(this);
		this.projectIO = new ProjectIO(this, {
			projects: options.projects,
			saver,
			snapshots: options.snapshots,
			desktop: options.desktop,
			memory: this.#memory,
			now,
			replaceAddress: options.replaceAddress,
			goto: options.goto,
			error: (message) => options.notify.error(message),
			success: (message) => options.notify.success(message),
			warning: (message) => options.notify.warning(message),
			setAside,
			pushProject: options.pushProject,
			checkLayout: options.checkLayout
		});
		this.updateNotice = new UpdateNotice({
			localBase: options.localBase,
			cloudBase: options.cloudBase,
			openUrl: options.openUrl,
			error: (message) => options.notify.error(message)
		});
		this.assistant = assistantCallbacks(this, () => this.#newId());
		this.modelClient =
			options.modelClient ??
			new ModelClient({ storage: options.storage, desktop: options.desktop });
		this.builder = new BuilderChat(
			{
				get nodes() {
					return page.nodes;
				},
				get editorMode() {
					return page.editorMode;
				},
				engine: () => this.engine(),
				change: (patch) => this.change(patch)
			},
			{ client: this.modelClient, newId: () => this.#newId(), request: options.localRequest }
		);
		this.elementChat = new ElementChat(this, {
			client: this.modelClient,
			storage: options.storage,
			newId: () => this.#newId()
		});
		this.screenOps = new ScreenOps(this, {
			newId: () => this.#newId(),
			random: options.random ?? Math.random
		});
		this.images = new ImageIntake(this, {
			desktop: options.desktop,
			localBase: options.localBase,
			notify: options.notify,
			newId: () => this.#newId(),
			steps: options.imageSteps,
			pageOrigin: options.pageOrigin
		});
		this.filters = new Filters(this);
		this.subview = new SubviewEdits(this);
		this.#edges = edgeCommands(this, {
			apiBase: () => options.apiBase ?? (options.desktop ? options.localBase : ''),
			serverTime: (time) => (this.#memory.serverTime = time),
			error: (message) => options.notify.error(message)
		});
		this.suggestions = new Overlays(this, {
			newId: () => this.#newId(),
			notify: options.notify
		});
		this.trees = new DecisionTrees(this, {
			apiBase: () => options.apiBase ?? (options.desktop ? options.localBase : ''),
			newId: () => this.#newId(),
			now,
			notify: options.notify
		});
		this.#events = documentEvents(this, options.events);
	}

	get nodes(): readonly DiagramNode[] {
		return this.doc.nodes;
	}
	get edges(): readonly DiagramEdge[] {
		return this.doc.edges;
	}
	get screens(): readonly Screen[] {
		return this.doc.screens;
	}
	get subviews(): readonly Subview[] {
		return this.doc.subviews;
	}
	get hiddenNodeTypes(): readonly NodeKind[] {
		return this.doc.hiddenNodeTypes;
	}
	/** The document as it is saved and handed to the engine. */
	get document(): DiagramDocument {
		return this.doc.document;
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
	/** True while a decision tree is being generated. */
	get generatingTree(): boolean {
		return this.trees.generating;
	}
	/** The number of suggestion cards drawn (0 while suggestions are hidden). */
	get visibleSuggestionCount(): number {
		return this.suggestions.count;
	}
	/** Suggestion and shadow nodes as the canvas draws them. */
	get overlays(): DrawOverlays {
		return {
			suggestions: this.suggestions.visible,
			shadows: this.suggestions.shadows,
			dragKind: this.suggestions.dragKind,
			dropTarget: this.suggestions.dropTarget
		};
	}
	/** The last time the page knowingly synchronised with the local server. */
	get serverTime(): string | null {
		return this.#memory.serverTime;
	}
	get canUndo(): boolean {
		return this.history.canUndo;
	}
	get canRedo(): boolean {
		return this.history.canRedo;
	}

	// The session's fields, as the parts read and set them.
	get selectedNodeId(): string | null {
		return this.session.selectedNodeId;
	}
	set selectedNodeId(id: string | null) {
		this.session.selectedNodeId = id;
	}
	get selectedEdgeId(): string | null {
		return this.session.selectedEdgeId;
	}
	set selectedEdgeId(id: string | null) {
		this.session.selectedEdgeId = id;
	}
	get openScreenId(): string | null {
		return this.session.openScreenId;
	}
	set openScreenId(id: string | null) {
		this.session.openScreenId = id;
	}
	get selectedRegionId(): string | null {
		return this.session.selectedRegionId;
	}
	set selectedRegionId(id: string | null) {
		this.session.selectedRegionId = id;
	}
	get openSubviewId(): string | null {
		return this.session.openSubviewId;
	}
	set openSubviewId(id: string | null) {
		this.session.openSubviewId = id;
	}
	get questionPanelOpen(): boolean {
		return this.session.questionPanelOpen;
	}
	set questionPanelOpen(open: boolean) {
		this.session.questionPanelOpen = open;
	}
	get contextMenu(): ContextMenu | null {
		return this.session.contextMenu;
	}
	set contextMenu(menu: ContextMenu | null) {
		this.session.contextMenu = menu;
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

	// Layout mode and files, as the parts read them.
	get layoutMode(): boolean {
		return this.layout.active;
	}
	get layoutDirection(): LayoutDirection {
		return this.layout.direction;
	}
	get pinnedIds(): ReadonlySet<string> {
		return this.layout.pinned;
	}
	get pinnedCount(): number {
		return this.layout.pinned.size;
	}
	get animating(): boolean {
		return this.layout.animating;
	}
	get canUndoLayout(): boolean {
		return this.layout.canUndo;
	}
	get capturing(): boolean {
		return this.files.capturing;
	}
	get updateVersion(): string | null {
		return this.updateNotice.version;
	}
	/** Fingerprint of the content as last stored in the open project (the autosave's too). */
	get savedFingerprint(): string | null {
		return this.projectIO.savedFingerprint;
	}
	set savedFingerprint(fingerprint: string | null) {
		this.projectIO.savedFingerprint = fingerprint;
	}
	/** True while an autosave is scheduled. */
	get autosavePending(): boolean {
		return this.#autosave.pending;
	}

	/**
	 * Applies a change of the document: the page's copy now, the engine's when it is next
	 * asked; the user's changes go into the history (changes from outside end the user's
	 * steps over the same records); the analysis follows unless only positions changed; the
	 * autosave is scheduled (not before the page is ready, not for the live preview's).
	 */
	change(patch: DocumentPatch, options: ChangeOptions = {}): void {
		if (isEmptyPatch(patch)) return;
		const origin = options.origin ?? 'user';
		// Undo and redo restore display fields exactly as they were.
		if (origin !== 'history') patch = this.filters.follow(patch);
		if (origin === 'user') {
			this.history.record({
				forward: patch,
				inverse: inversePatch(this.doc.document, patch),
				key: options.key,
				kind: options.kind,
				at: this.#now().getTime()
			});
		} else if (origin === 'outside') {
			this.history.forgetTouching(touchedIds(patch));
		}
		if (origin !== 'outside') this.#saver.userChanged(patch);
		this.doc.apply(patch);
		if (this.#pending) {
			this.#pending.push(patch);
			if (this.#pending.length > MAX_PENDING_PATCHES) this.#pending = null;
		}
		this.session.forget(patch);
		if (!(options.positionsOnly || options.displayOnly) || this.#analysis === null) {
			// A change from outside is drawn first; the analysis follows once the burst it
			// belongs to has settled.
			if (origin === 'outside') this.#analyseOutsideChanges();
			else this.#analyse();
		} else this.#handOverWhenIdle();
		this.#changed();
	}

	/** Shows another diagram: session, history and engine start afresh; the view fits it. */
	open(document: Partial<DiagramDocument>, project: { name: string; id: string | null }): void {
		this.session.reset();
		this.filters.reset();
		this.history.clear();
		this.projectListOpen = false;
		if (project.id !== this.#projectId) this.trees.reset();
		this.#projectName = project.name;
		this.#projectId = project.id;
		this.doc.replace(document);
		this.#pending = null;
		this.#analyse();
		this.viewGeneration++;
		this.#changed();
	}

	undo(): void {
		const step = this.history.undo();
		if (!step) return;
		if (step.kind === LAYOUT_STEP) this.layout.animate();
		this.change(step.inverse, { origin: 'history', positionsOnly: step.kind === LAYOUT_STEP });
	}

	redo(): void {
		const step = this.history.redo();
		if (!step) return;
		if (step.kind === LAYOUT_STEP) this.layout.animate();
		this.change(step.forward, { origin: 'history', positionsOnly: step.kind === LAYOUT_STEP });
	}

	/** The engine, holding the current document. */
	engine(): Engine {
		const engine = this.#options.engine();
		const pending = this.#pending;
		let inStep = pending !== null && engine.heldVersion === this.#heldVersion;
		if (inStep && pending!.length) {
			try {
				// A burst of changes (an agent's) reaches the engine as one.
				for (const patch of composePatches(pending!)) engine.applyPatch(patch);
			} catch (error) {
				console.error(
					'[Pelorant] The engine refused a change; handing over the whole diagram:',
					error
				);
				inStep = false;
			}
		}
		if (!inStep) engine.setDocument(this.doc.document);
		this.#pending = [];
		this.#heldVersion = engine.heldVersion;
		return engine;
	}

	/**
	 * Changes no rule reads (moves, a layout, the correction of an opened diagram's layout)
	 * reach the engine while the page is idle, instead of with the next change that needs it:
	 * on a large diagram a layout is a patch of every node, which would hold up that change.
	 * Only a page in step with the engine hands over; anything else waits for `engine()`.
	 */
	#handOverWhenIdle(): void {
		if (this.#idleHandOver || this.#left) return;
		const run = () => {
			this.#idleHandOver = null;
			if (this.#left || !this.#pending?.length) return;
			if (this.#options.engine().heldVersion === this.#heldVersion) this.engine();
		};
		if (typeof requestIdleCallback === 'function') {
			const handle = requestIdleCallback(run, { timeout: IDLE_HAND_OVER_MS });
			this.#idleHandOver = () => cancelIdleCallback(handle);
		} else {
			const timer = setTimeout(run, IDLE_HAND_OVER_MS);
			this.#idleHandOver = () => clearTimeout(timer);
		}
	}

	#analyse(): void {
		this.#analysisDue = false;
		try {
			this.#analysis = this.engine().analyse(this.#editorMode);
		} catch (error) {
			console.error('[Pelorant] Analysis failed:', error);
			this.#analysis = null;
		}
	}

	#analyseOutsideChanges(): void {
		const now = this.#now().getTime();
		if (!this.#analysisDue) {
			this.#analysisDue = true;
			this.#analysisDueSince = now;
		}
		clearTimeout(this.#analysisTimer);
		const wait = Math.min(
			OUTSIDE_ANALYSIS_QUIET_MS,
			Math.max(0, this.#analysisDueSince + OUTSIDE_ANALYSIS_LATEST_MS - now)
		);
		this.#analysisTimer = setTimeout(() => {
			if (this.#analysisDue && !this.#left) this.#analyse();
		}, wait);
	}

	/** A saved field changed: schedule the autosave (not before ready, not for live changes). */
	#changed(): void {
		if (!this.ready || this.#live.applying) return;
		this.#autosave.schedule();
	}

	#now(): Date {
		return this.#options.now?.() ?? new Date();
	}

	#newId(): string {
		return this.#options.newId?.() ?? crypto.randomUUID();
	}

	setProjectName(name: string): void {
		if (name === this.#projectName) return;
		this.#projectName = name;
		this.#changed();
	}

	/** Adds a node, which the canvas then brings into view. */
	addNode(node: DiagramNode, options: AddNodeOptions = {}): void {
		this.change({ upsertNodes: [node] });
		if (options.select) this.selectNode(node.id);
		this.revealRequest = { id: node.id };
	}

	dropPaletteNode(payload: PalettePayload, position: XYPosition): void {
		const node = nodeFromPayload(payload, position, { newId: () => this.#newId() });
		if (node) this.addNode(node, { select: true });
	}

	dropColumn(payload: ColumnPayload, position: XYPosition): void {
		let outcome;
		try {
			outcome = this.engine().dropColumn({
				tableNodeId: payload.tableNodeId,
				columnName: payload.columnName,
				columnType: payload.columnType,
				position
			});
		} catch (error) {
			console.error('[Pelorant] Column drop failed:', error);
			return;
		}
		this.change(outcome.patch);
		this.selectNode(outcome.nodeId);
		this.#options.notify.success(outcome.toast);
	}

	addEdge(edge: DiagramEdge): void {
		this.change({ upsertEdges: [edge] });
	}

	moveNode(id: string, position: XYPosition): void {
		this.moveNodes({ [id]: position });
	}

	/** Puts nodes at new places in one change; unknown ids and unmoved nodes are ignored. */
	moveNodes(positions: Readonly<Record<string, XYPosition>>): void {
		this.change(movePatch(this.doc.nodes, positions), { positionsOnly: true });
	}

	removeEdges(ids: readonly string[]): void {
		const known = new Set(this.doc.edges.map((edge) => edge.id));
		const gone = ids.filter((id) => known.has(id));
		if (gone.length) this.change({ removeEdges: gone });
	}

	/** The selected edge, while layout mode is off: what the edge panel edits. */
	get selectedEdge(): DiagramEdge | null {
		const id = this.session.selectedEdgeId;
		if (id === null || this.layout.active) return null;
		return this.doc.edges.find((edge) => edge.id === id) ?? null;
	}

	/** The edge panel's Save: the edge takes the form, the local server hears of it. */
	saveEdge(edgeId: string, form: EdgeForm): Promise<void> {
		return this.#edges.save(edgeId, form);
	}

	reverseEdge(edgeId: string): Promise<void> {
		return this.#edges.reverse(edgeId);
	}

	deleteEdge(edgeId: string): Promise<void> {
		return this.#edges.remove(edgeId);
	}

	canConnect(connection: Connection): boolean {
		if (this.layout.active) return false;
		try {
			return this.engine().canConnect(connection, this.#editorMode);
		} catch {
			return false;
		}
	}

	connect(connection: Connection): void {
		if (this.layout.active) return;
		let outcome;
		try {
			outcome = this.engine().connect(connection, this.#editorMode);
		} catch (error) {
			console.error('[Pelorant] Connect failed:', error);
			return;
		}
		if (!outcome.allowed) return;
		this.change(outcome.patch);
		if (outcome.toast) this.#options.notify.success(outcome.toast);
	}

	/** A connection the user tried to draw was refused: says why, in the engine's words. */
	explainRefusal(connection: Connection): void {
		if (this.layout.active) return;
		let reason: string | null;
		try {
			reason = this.engine().connect(connection, this.#editorMode).reason;
		} catch (error) {
			console.error('[Pelorant] Connect failed:', error);
			return;
		}
		if (reason) this.#options.notify.warning(reason);
	}

	/** Shallow merge into one node's `data`. */
	updateNodeData(id: string, fields: Record<string, unknown>): void {
		this.change(dataPatch(this.doc.nodes, new Set([id]), fields));
	}

	/** Merges the fields into the selected node's `data`; a new label also renames its regions. */
	updateSelectedNode(fields: Record<string, unknown>): void {
		const id = this.session.selectedNodeId;
		if (id === null) return;
		let patch = dataPatch(this.doc.nodes, new Set([id]), fields);
		if (!patch.upsertNodes) return;
		if (typeof fields.label === 'string' && fields.label.trim() !== '') {
			try {
				// Asked of the engine's copy, which still holds the node before this change.
				const { upsertScreens } = this.engine().renameComponent(id, fields.label);
				if (upsertScreens?.length) patch = joinPatches(patch, { upsertScreens });
			} catch (error) {
				console.error('[Pelorant] Renaming regions failed:', error);
			}
		}
		this.change(patch);
	}

	/** Removes a node with everything that refers to it (a screen node takes its screen along). */
	deleteNode(id: string): void {
		this.#changeByEngine((engine) => engine.deleteNode(id), 'Delete');
	}

	deleteSelectedNode(): void {
		if (this.session.selectedNodeId === null) return;
		this.deleteNode(this.session.selectedNodeId);
		this.session.selectedNodeId = null;
		this.session.questionPanelOpen = false;
	}

	/**
	 * Copies a node (not a screen or an image) 40 px right and down, with the next free "(n)"
	 * label of its kind; the copy is selected.
	 */
	duplicateNode(id: string): void {
		const made = duplicatePatch(this.doc.nodes, id, this.#newId());
		if (!made) return;
		this.change(made.patch);
		this.selectNode(made.id);
		this.revealRequest = { id: made.id };
	}

	duplicateSelectedNode(): void {
		if (this.session.selectedNodeId !== null) this.duplicateNode(this.session.selectedNodeId);
	}

	/** The creation keys: a captured string point, a component or a formula transform. */
	addShortcutNode(key: keyof typeof shortcutEntries): void {
		if (this.layout.active) return;
		this.addNode(paletteNode(shortcutEntries[key], this.doc.nodes, { newId: () => this.#newId() }));
	}

	/** Lays out the neighbourhood of a node, which keeps its place. */
	autoLayoutAround(id: string): void {
		if (!this.doc.node(id)) return;
		this.selectNode(id);
		this.layout.run();
	}

	/**
	 * The node menu at a pointer position: for stored nodes other than screens and images,
	 * outside layout mode; the node becomes selected.
	 */
	openContextMenu(nodeId: string, x: number, y: number): void {
		const node = this.doc.node(nodeId);
		if (this.layout.active || !node || node.type === 'screen' || node.type === 'image') return;
		this.selectNode(nodeId);
		this.session.contextMenu = { nodeId, x, y };
	}

	closeContextMenu(): void {
		this.session.contextMenu = null;
	}

	openQuickFind(): void {
		this.quickFindOpen = true;
	}

	/** A quick-find result: the node is selected and centred on the canvas. */
	findNode(id: string): void {
		this.quickFindOpen = false;
		if (!this.doc.node(id)) return;
		this.closeSubview();
		this.closeScreen();
		this.selectNode(id);
		this.revealRequest = { id, centre: true };
	}

	toggleShortcuts(): void {
		this.shortcutsOpen = !this.shortcutsOpen;
	}

	/** Shows or hides the element trace of the selected node; nothing without one. */
	toggleTrace(): void {
		if (this.session.selectedNodeId === null) return;
		this.traceOpen = !this.traceOpen;
	}

	/**
	 * Escape: closes the first open thing of the node menu, the decision-tree dialog, the tree
	 * viewer, the element question panel, the open subview and the open screen view; with none
	 * open, deselects and closes the project list.
	 */
	escape(): void {
		const session = this.session;
		if (session.contextMenu) session.contextMenu = null;
		else if (this.trees.dialogFor !== null) this.trees.closeDialog();
		else if (this.trees.shown !== null) this.trees.closeTree();
		else if (session.questionPanelOpen) session.questionPanelOpen = false;
		else if (session.openSubviewId !== null) this.closeSubview();
		else if (session.openScreenId !== null) this.closeScreen();
		else {
			this.selectNode(null);
			this.projectListOpen = false;
		}
	}

	/** Removes a screen with its screen node and that node's edges; its cloud image is released. */
	deleteScreen(screenId: string): void {
		const screen = this.doc.screens.find((s) => s.id === screenId);
		this.#changeByEngine((engine) => engine.deleteScreen(screenId), 'Delete');
		if (screen && !this.doc.screens.some((s) => s.id === screenId)) this.images.release(screen);
	}

	/** Compresses, uploads and measures dropped or chosen images, one after another. */
	takeImages(
		files: File[],
		progress?: (done: number, total: number) => void
	): Promise<IntakeOutcome> {
		return this.images.take(files, progress);
	}

	addImageNodes(images: readonly TakenImage[]): void {
		this.images.addImageNodes(images);
	}

	screensFromImages(images: readonly TakenImage[]): void {
		this.images.screensFromImages(images);
	}

	/** Images pasted on the canvas become image nodes. */
	pasteImages(files: File[]): Promise<void> {
		return this.images.addImageFiles(files);
	}

	/** Downloads a screen's file (its regions and the names of their nodes; no image). */
	exportScreen(screenId: string): void {
		try {
			exportScreenFile(this.engine(), screenId, this.#projectName);
		} catch (error) {
			console.error('[Pelorant] Screen export failed:', error);
		}
	}

	/**
	 * Adds the screen of a screen file and opens it. A refused file changes nothing: the
	 * returned promise fails with the message to show.
	 */
	async importScreen(file: File): Promise<void> {
		const imported = await readScreenFile(this.engine(), file);
		this.change({ upsertScreens: [imported.screen] });
		this.openScreen(imported.screen.id);
		this.#options.notify.success(imported.message);
	}

	/** A new image for the open screen (regions stay). */
	attachImage(file: File): Promise<void> {
		return this.images.attachImage(file);
	}

	/** Applies a change the engine works out on its copy. */
	#changeByEngine(compute: (engine: Engine) => DocumentPatch, what: string): void {
		let patch: DocumentPatch;
		try {
			patch = compute(this.engine());
		} catch (error) {
			console.error(`[Pelorant] ${what} failed:`, error);
			return;
		}
		this.change(patch);
	}

	createSubview(subview: Subview): void {
		this.change({ upsertSubviews: [subview] });
		this.openSubview(subview.id);
	}

	deleteSubview(id: string): void {
		if (!this.doc.subviews.some((subview) => subview.id === id)) return;
		this.change({ removeSubviews: [id] });
	}

	selectNode(id: string | null): void {
		this.session.selectNode(id);
	}

	selectEdge(id: string | null): void {
		this.session.selectEdge(id);
	}

	/** Opens the node's properties with the focus in its label field (a double click). */
	editNode(id: string): void {
		if (!this.doc.node(id)) return;
		this.selectNode(id);
		if (this.#panelCollapsed) this.togglePanelCollapsed();
		this.labelFocusFor = id;
	}

	labelFocused(): void {
		this.labelFocusFor = null;
	}

	clearSelection(): void {
		this.session.clearSelection();
	}

	/** Opens or closes the element question panel of the selected node. */
	askAi(): void {
		this.session.questionPanelOpen = !this.session.questionPanelOpen;
	}

	closePanel(): void {
		this.session.selectedNodeId = null;
		this.session.questionPanelOpen = false;
	}

	togglePanelCollapsed(): void {
		this.#panelCollapsed = !this.#panelCollapsed;
		try {
			this.#options.storage?.setItem(PANEL_COLLAPSED_KEY, String(this.#panelCollapsed));
		} catch {
			// Storage may be unavailable; the flag then lasts for this page only.
		}
	}

	/** Opens a screen's view; nothing stays selected. */
	openScreen(screenId: string): void {
		if (!this.doc.screens.some((screen) => screen.id === screenId)) return;
		this.session.openSubviewId = null;
		this.session.openScreenId = screenId;
		this.session.selectedRegionId = null;
		this.session.selectNode(null);
	}

	createEmptyScreen(): void {
		this.screenOps.createEmpty();
	}

	closeScreen(): void {
		this.session.closeScreen();
	}

	openSubview(id: string): void {
		if (!this.doc.subviews.some((subview) => subview.id === id)) return;
		this.session.closeScreen();
		this.session.selectedNodeId = null;
		this.session.openSubviewId = id;
	}

	closeSubview(): void {
		this.session.openSubviewId = null;
	}

	/** Design ⇄ strict; strict also opens the analysis panel and shows suggestions. */
	toggleEditorMode(): void {
		this.setEditorMode(this.#editorMode === 'design' ? 'strict' : 'design');
	}

	setEditorMode(mode: EditorMode, options: { quiet?: boolean } = {}): void {
		if (mode === this.#editorMode) return;
		this.#editorMode = mode;
		if (options.quiet) return;
		this.analysisOpen = mode === 'strict' ? true : this.analysisOpen;
		this.suggestionsShown = mode === 'strict';
		this.#analyse();
		this.#changed();
	}

	toggleLayoutMode(): void {
		this.layout.toggle();
	}

	setLayoutDirection(direction: LayoutDirection): void {
		this.layout.direction = direction;
	}

	/** Layout mode: pins or unpins a node (images cannot be pinned). */
	togglePin(id: string): void {
		this.layout.togglePin(id);
	}

	autoLayout(): void {
		this.layout.run();
	}

	/** Takes the last layout back while it is the newest change. */
	undoLayout(): void {
		this.layout.undo();
	}

	toggleAnalysis(): void {
		this.analysisOpen = !this.analysisOpen;
	}

	toggleSuggestions(): void {
		this.suggestionsShown = !this.suggestionsShown;
	}

	/** Adds a suggestion's node (and edge) as one undo step and selects it. */
	createFromSuggestion(id: string): void {
		if (this.layout.active) return;
		this.suggestions.create(id);
	}

	dismissSuggestion(id: string): void {
		this.suggestions.dismiss(id);
	}

	/** Joins a suggestion to a stored node of its kind (its edge, if any, as one undo step). */
	mergeSuggestion(id: string, targetId: string): void {
		if (this.layout.active) return;
		this.suggestions.merge(id, targetId);
	}

	suggestionDragStart(id: string): void {
		this.suggestions.dragStart(id);
	}

	suggestionDragOver(nodeId: string | null): void {
		this.suggestions.dragOver(nodeId);
	}

	suggestionDragStop(): void {
		if (this.layout.active) {
			this.suggestions.dragged = null;
			this.suggestions.dropTarget = null;
			return;
		}
		this.suggestions.dragStop();
	}

	moveShadow(edgeId: string, position: XYPosition): void {
		this.suggestions.moveShadow(edgeId, position);
	}

	exportPng(): Promise<void> {
		return this.files.exportPng();
	}

	exportJson(): void {
		this.files.exportJson();
	}

	importDiagram(file: File): Promise<void> {
		return this.projectIO.importDiagram(file);
	}

	openProjectList(): void {
		this.projectListOpen = true;
	}

	closeProjectList(): void {
		this.projectListOpen = false;
	}

	confirm(confirmation: PendingConfirmation): void {
		this.confirmation = confirmation;
	}

	/** The confirm button: the question closes, then its action runs. */
	acceptConfirmation(): void {
		const pending = this.confirmation;
		this.confirmation = null;
		pending?.onConfirm();
	}

	/** The third answer: the question closes, then its action runs. */
	chooseAlternate(): void {
		const pending = this.confirmation;
		this.confirmation = null;
		pending?.alternate?.onChoose();
	}

	cancelConfirmation(): void {
		const pending = this.confirmation;
		this.confirmation = null;
		pending?.onCancel?.();
	}

	/** Whether replacing the open diagram now would lose work that is in no project. */
	hasUnsavedWork(): boolean {
		return this.projectIO.hasUnsavedWork();
	}

	/** Opens a project from the local server (or the serving site); errors are shown. */
	loadProject(id: string): Promise<void> {
		return this.projectIO.load(id);
	}

	async saveProject(): Promise<void> {
		await this.projectIO.save();
	}

	newProject(): void {
		this.projectIO.newProject();
	}

	backToProjects(): void {
		this.projectIO.backToProjects();
	}

	async signOut(): Promise<void> {
		await this.#options.signOut?.();
	}

	/** The autosave itself (normally run by its timer). */
	autosave(): Promise<void> {
		return this.#autosave.run();
	}

	installUpdate(): Promise<void> {
		return this.updateNotice.install();
	}

	dismissUpdate(): void {
		this.updateNotice.dismiss();
	}

	// What the controllers call back.

	adopt(id: string): void {
		if (this.#projectId === id) return;
		this.#projectId = id;
		this.#changed();
	}

	setSaving(saving: boolean): void {
		this.#saving = saving;
	}

	/** An opened diagram laid out afresh: part of opening it, so no undo step. */
	layOutOpened(): void {
		this.layout.run();
		this.history.clear();
	}

	correctLayout(correction: LayoutCorrection): void {
		const patch = layoutPatch(this.doc.nodes, this.doc.edges, correction);
		this.change(patch, { positionsOnly: true, kind: LAYOUT_STEP });
	}

	startLive(projectId: string): void {
		this.#live.start(projectId);
	}

	/** A project loaded from the server: its decision trees become the list. */
	loadTrees(projectId: string): void {
		void this.trees.load(projectId);
	}

	/** "generatetree": the generation dialog opens for a transform. */
	askDecisionTree(nodeId: string): void {
		if (this.layout.active) return;
		this.trees.ask(nodeId);
	}

	stopLive(): void {
		this.#live.stop();
	}

	forgetSnapshot(): Promise<void> {
		return this.#autosave.forget();
	}

	/**
	 * Page start: the project in the address, else the working copy (see `ProjectIO.start`);
	 * then ready, timers, events.
	 */
	async start(address: URL): Promise<void> {
		this.#left = false;
		await this.projectIO.start(address, {
			loading: (on) => (this.loading = on),
			left: () => this.#left,
			ready: () => {
				if (this.#analysis === null) this.#analyse();
				this.ready = true;
				try {
					this.#panelCollapsed = this.#options.storage?.getItem(PANEL_COLLAPSED_KEY) === 'true';
				} catch {
					this.#panelCollapsed = false;
				}
				if (this.#options.desktop) this.updateNotice.start();
				this.#events.listen();
				this.#warnAboutBlobUrls();
			}
		});
	}

	/** Leaving the page: live preview and listeners stop; a pending autosave still runs. */
	leave(): void {
		this.#left = true;
		this.#idleHandOver?.();
		this.#idleHandOver = null;
		this.#live.destroy();
		this.updateNotice.destroy();
		this.layout.destroy();
		this.#autosave.destroy();
		this.#events.destroy();
	}

	#warnAboutBlobUrls(): void {
		const items: string[] = [];
		for (const node of this.doc.nodes) {
			const url = node.data.url;
			if (typeof url === 'string' && url.startsWith('blob:')) {
				const label = typeof node.data.label === 'string' && node.data.label;
				items.push(`node "${label || node.id}"`);
			}
		}
		for (const screen of this.doc.screens) {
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
}
