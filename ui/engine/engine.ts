/**
 * The diagram engine as the UI calls it: a typed face over the WebAssembly module's one
 * method table. Every call is synchronous and crosses the boundary once, as JSON text.
 *
 * The editor hands each new document version over once (`setDocument`); the queries that
 * follow (connection checks while dragging, validation, ...) read the engine's copy.
 */
import type {
	DataType,
	DiagramDocument,
	DiagramEdge,
	DiagramNode,
	DocumentPatch,
	EdgeMarker,
	EditorMode,
	NodeKind,
	Region,
	Screen,
	XYPosition
} from '$interfaces/diagram';
import type {
	Analysis,
	DisplayFacts,
	StructureAnalysis,
	ValidationResult
} from '$interfaces/analysis';
import type {
	DocumentLayoutResult,
	LayeredLayoutRequest,
	LayeredLayoutResult,
	LayoutDocumentOptions,
	LayoutHealthReport,
	LayoutRequest,
	LayoutResult,
	SubviewLayoutResult
} from '$interfaces/layout';
import type {
	ScreenImport,
	SpecExport,
	SpecFile,
	SpecFormat,
	SpecImport
} from '$interfaces/specfile';
import type { Shadows, SuggestionNode } from '$interfaces/overlays';
import type { DerivedTree, Trace } from '$interfaces/decision-trees';
import type { EngineModule, WasmEngine } from '$wasm/pelorant-engine.js';
import { HeldAnswer } from './answer-changes.js';

/** A failure reported by the engine: a stable `code` and a message for people. */
export class EngineError extends Error {
	constructor(
		readonly code: string,
		message: string
	) {
		super(message);
		this.name = 'EngineError';
	}
}

/** A record a reading could not use, kept verbatim with its list and place. */
export interface SetAsideRecord {
	list: string;
	index: number;
	reason: string;
	record: unknown;
}

/** A stored document as read: what the editor works on, and what reading did to it. */
export interface DocumentReading {
	document: DiagramDocument;
	/** How many records were mended. */
	repaired: number;
	setAside: SetAsideRecord[];
}

export interface Catalog {
	kinds: { kind: NodeKind; label: string; colour: string }[];
	dataTypes: { type: DataType; colour: string; compatibleTargets: DataType[] }[];
	edgeKinds: { kind: string; colour: string; line: string }[];
	handles: string[];
}

export interface Connection {
	source: string;
	target: string;
	sourceHandle?: string | null;
	targetHandle?: string | null;
}

export interface ConnectOutcome {
	allowed: boolean;
	/** The new edge and, for a retrieved data point joined to a table, the grown table. */
	patch: DocumentPatch;
	/** Success message to show when the table gained a column. */
	toast: string | null;
	/** Why the connection rule refused the connection, in a short sentence; null when allowed. */
	reason: string | null;
}

export interface PromoteOutcome {
	/** The component, its edges and the region naming it. */
	patch: DocumentPatch;
	/** The component's id. */
	nodeId: string;
}

/** A table's column dropped on the canvas at a diagram position. */
export interface ColumnDrop {
	tableNodeId: string;
	columnName: string;
	columnType: string;
	position: XYPosition;
}

export interface ColumnDropOutcome {
	/** The new data point and, when its table still exists, the edge from the table. */
	patch: DocumentPatch;
	/** The new data point's id. */
	nodeId: string;
	/** Success message to show. */
	toast: string;
}

/** Why an entity is named by a merge of concurrent versions. */
export type MergeConflictReason =
	/** Both sides changed the same field to different values: the user's value was kept. */
	| 'both-changed'
	/** Deleted elsewhere while the user changed it (or drew an edge to it): kept. */
	| 'deleted-elsewhere'
	/** Changed elsewhere while the user deleted it (or the node an edge ends on): stays deleted. */
	| 'changed-elsewhere';

export interface MergeConflict {
	collection: 'nodes' | 'edges' | 'screens' | 'subviews';
	id: string;
	reason: MergeConflictReason;
}

export interface ConcurrentMerge {
	/** The merged document. */
	document: DiagramDocument;
	/** What turns the user's version into the merged one. */
	patch: DocumentPatch;
	conflicts: MergeConflict[];
}

export interface DocumentCounts {
	nodes: number;
	edges: number;
	screens: number;
}

export interface EngineSources {
	/** A fresh id per call; UUID v4 in the app. */
	newId?: () => string;
	/** The current time as ISO 8601 text. */
	now?: () => string;
}

export interface SpecExportOptions {
	/** The exported diagram; the held document when absent. */
	document?: DiagramDocument;
	/** "Untitled Project" when absent. */
	projectName?: string;
	/** Records the validation summary of this mode in the file. */
	mode?: EditorMode;
}

/** A file handed to the canvas builder for its prompt. */
export interface SourceFile {
	path: string;
	content: string;
}

/** What one action of a model's reply did. */
export interface ActionResult {
	success: boolean;
	message: string;
	/** The created node's or edge's id. */
	id?: string;
}

/** The findings a model's turn added (in the editor's mode), and the prompt to fix them. */
export interface TurnCheck {
	findings: number;
	errors: number;
	/** "2 new errors: …; 1 new hint: …", or "" when the turn added none. */
	summary: string;
	fixPrompt: string;
}

/** A model's reply carried out: its prose, one patch for the turn, a result per action. */
export interface AppliedReply {
	text: string;
	/** Why an actions block gave nothing (not JSON, not a list), or was cut. */
	problems: string[];
	results: ActionResult[];
	patch: DocumentPatch;
	check: TurnCheck;
}

type Envelope = { result: unknown } | { error: { code: string; message: string } };

const encoder = new TextEncoder();

/** Methods that change the held document (the entity methods only when given no document). */
const CHANGES_HELD = new Set([
	'setDocument',
	'applyPatch',
	'createEntity',
	'updateEntity',
	'deleteEntity'
]);

export class Engine {
	readonly catalog: Catalog;
	readonly #module: EngineModule;
	readonly #wasm: WasmEngine;
	#version = 0;
	/** The last analysis answered, which the next is answered as changes to. */
	readonly #analysis = new HeldAnswer<Analysis>();

	/**
	 * Counts the changes of the held document. A caller that keeps the engine's copy in step
	 * with its own (by patches) checks that the version is still the one it left.
	 */
	get heldVersion(): number {
		return this.#version;
	}

	constructor(module: EngineModule, sources: EngineSources = {}) {
		const newId = sources.newId ?? (() => crypto.randomUUID());
		const now = sources.now ?? (() => new Date().toISOString());
		this.#module = module;
		this.#wasm = new module.Engine(newId, now);
		this.catalog = this.call<Catalog>('catalog');
	}

	/** Any method of the table; throws EngineError on failure. */
	call<T>(method: string, args: object = {}): T {
		if (CHANGES_HELD.has(method) && (method === 'setDocument' || !('document' in args))) {
			this.#version++;
		}
		const text = JSON.stringify(args);
		// UTF-8 needs at most three bytes per UTF-16 unit; the text is written straight into
		// the module's memory and read there once.
		const capacity = text.length * 3 + 1;
		const address = this.#module._malloc(capacity);
		if (!address) throw new EngineError('internal', 'the engine is out of memory');
		let reply: string;
		try {
			const target = this.#module.HEAPU8.subarray(address, address + capacity);
			const { written } = encoder.encodeInto(text, target);
			reply = this.#wasm.call(method, address, written);
		} finally {
			this.#module._free(address);
		}
		const answer = JSON.parse(reply) as Envelope;
		if ('error' in answer) throw new EngineError(answer.error.code, answer.error.message);
		return answer.result as T;
	}

	/** Hold this document version for the queries that follow. */
	setDocument(document: DiagramDocument): DocumentCounts {
		return this.call('setDocument', { document });
	}

	/** Apply to the held document a patch the caller has applied to its own copy. */
	applyPatch(patch: DocumentPatch): DocumentCounts {
		return this.call('applyPatch', { patch });
	}

	/** May this connection be drawn on the held document. */
	canConnect(connection: Connection, mode: EditorMode = 'strict'): boolean {
		return this.call('canConnect', { connection, mode });
	}

	/** What finishing this connection does to the held document. */
	connect(connection: Connection, mode: EditorMode = 'strict'): ConnectOutcome {
		return this.call('connect', { connection, mode });
	}

	typeCompatible(source: string, target: string): boolean {
		return this.call('typeCompatible', { source, target });
	}

	edgeMarker(edgeType?: string): EdgeMarker {
		return this.call('edgeMarker', edgeType === undefined ? {} : { edgeType });
	}

	reverseHandle(handle: string): string {
		return this.call('reverseHandle', { handle });
	}

	/** The load-time normalisation of a stored document. */
	normaliseDocument(document: DiagramDocument): DiagramDocument {
		return this.call('normaliseDocument', { document });
	}

	/**
	 * Reads a stored document: normalised, with damaged records mended or set aside. Throws
	 * only when the document as a whole cannot be read (its message names the field).
	 */
	readDocument(document: unknown): DocumentReading {
		return this.call('readDocument', { document });
	}

	/** The document with records set aside by a reading back in their places. */
	writeDocument<T extends object>(document: T, setAside: readonly SetAsideRecord[]): T {
		return this.call('writeDocument', { document, setAside });
	}

	/** Completes edges; an edge that is already normal is returned as the same object. */
	normaliseEdges(edges: DiagramEdge[]): DiagramEdge[] {
		const answer = this.call<{ edges: DiagramEdge[]; changed: number[] }>('normaliseEdges', {
			edges
		});
		if (answer.changed.length === 0) return edges;
		const changed = new Set(answer.changed);
		return edges.map((edge, i) => (changed.has(i) ? (answer.edges[i] as DiagramEdge) : edge));
	}

	screenNode(screen: Screen, position?: XYPosition): DiagramNode {
		return this.call('screenNode', position ? { screen, position } : { screen });
	}

	/** The retrieved data point (and edge from its table) a column dropped on the canvas becomes. */
	dropColumn(drop: ColumnDrop): ColumnDropOutcome {
		return this.call('dropColumn', drop);
	}

	/**
	 * The user's version (`mine`) and one written elsewhere (`theirs`), both edited from
	 * `base`, merged by entity id and field: what one side changed is taken from it; where
	 * both changed, the user's values win and the entity is named in `conflicts`.
	 */
	mergeConcurrent(
		base: DiagramDocument,
		mine: DiagramDocument,
		theirs: DiagramDocument
	): ConcurrentMerge {
		return this.call('mergeConcurrent', { base, mine, theirs });
	}

	/** Deleting a node from the held document, with every reference to it. */
	deleteNode(nodeId: string): DocumentPatch {
		return this.call('deleteNode', { nodeId });
	}

	/** Deleting a screen from the held document, with its screen nodes and their edges. */
	deleteScreen(screenId: string): DocumentPatch {
		return this.call('deleteScreen', { screenId });
	}

	/**
	 * Giving a screen of the held document a new region list: components of removed promoted
	 * regions go, components of changed ones are re-wired, and the screen node's counts and
	 * edges follow the regions.
	 */
	updateRegions(screenId: string, regions: readonly Region[]): DocumentPatch {
		return this.call('updateRegions', { screenId, regions });
	}

	/** A region of the held document promoted to a component at `position`, wired to its points. */
	promoteRegion(screenId: string, regionId: string, position: XYPosition): PromoteOutcome {
		return this.call('promoteRegion', { screenId, regionId, position });
	}

	/** Removing the component a region was promoted to, with its edges; the region stays. */
	demoteRegion(screenId: string, regionId: string): DocumentPatch {
		return this.call('demoteRegion', { screenId, regionId });
	}

	/** The region labels that follow renaming a component in the held document. */
	renameComponent(nodeId: string, label: string): DocumentPatch {
		return this.call('renameComponent', { nodeId, label });
	}

	/**
	 * Validation, structure analysis, analysis count and fix prompt of the held document in
	 * one crossing: what the editor recomputes after each change.
	 */
	analyse(mode: EditorMode = 'design'): Analysis {
		// Only what changed since the last analysis crosses (after a one-node edit, a few
		// findings rather than all of them); the rest is shared with that analysis.
		return this.#analysis.next((since) => this.call('analyseChanges', { mode, since }));
	}

	/** The validation result of the held document. */
	validate(mode: EditorMode = 'design'): ValidationResult {
		return this.call('validate', { mode });
	}

	/** Suggestion nodes for the held document's findings in `mode`, placed and scored. */
	suggestions(mode: EditorMode = 'design'): SuggestionNode[] {
		return this.call('suggestions', { mode });
	}

	/** Shadow nodes of the held document's shadowed edges, hidden transforms, redirected ends. */
	shadows(): Shadows {
		return this.call('shadows');
	}

	/** Suggestions and shadows of the held document in one crossing. */
	overlays(mode: EditorMode = 'design'): { suggestions: SuggestionNode[]; shadows: Shadows } {
		return this.call('overlays', { mode });
	}

	/** What feeds a transform of the held document within `depth` hops. */
	upstreamTrace(transformId: string, depth: number): Trace {
		return this.call('upstreamTrace', { transformId, depth });
	}

	/** The decision tree of a transform of the held document, from a start point when given. */
	decisionTree(transformId: string, depth: number, startPointNodeId?: string): DerivedTree {
		return this.call(
			'decisionTree',
			startPointNodeId === undefined
				? { transformId, depth }
				: { transformId, depth, startPointNodeId }
		);
	}

	/** Orphans and duplicate-label groups of the held document. */
	analyseStructure(): StructureAnalysis {
		return this.call('analyseStructure');
	}

	/** Workflow members, muted edges, used table columns and screen counts of the held document. */
	displayFacts(): DisplayFacts {
		return this.call('displayFacts');
	}

	/** The prompt asking for the held document's findings to be fixed ("" when none). */
	fixPrompt(mode: EditorMode = 'design'): string {
		return this.call('fixPrompt', { mode });
	}

	/** New top-left positions for a layout request over plain lists. */
	computeLayout(request: LayoutRequest): LayoutResult {
		return this.call('computeLayout', request);
	}

	/**
	 * New top-left positions for the held document (or `document`): the whole diagram
	 * around the pins, the neighbourhood `around` one node (both with the edges' new
	 * handles), or a subview.
	 */
	layoutDocument(
		options: LayoutDocumentOptions & { subviewId: string },
		document?: DiagramDocument
	): SubviewLayoutResult;
	layoutDocument(
		options?: LayoutDocumentOptions & { subviewId?: undefined },
		document?: DiagramDocument
	): DocumentLayoutResult;
	layoutDocument(options: LayoutDocumentOptions = {}, document?: DiagramDocument): LayoutResult {
		return this.call('layoutDocument', document === undefined ? options : { ...options, document });
	}

	/** The layout health check of a document as it is opened, with the correction when critical. */
	layoutHealth(document?: DiagramDocument): LayoutHealthReport {
		return this.call('layoutHealth', document === undefined ? {} : { document });
	}

	/** Node centres and edge routes of a plain layered layout (the decision-tree viewer's). */
	layeredLayout(request: LayeredLayoutRequest): LayeredLayoutResult {
		return this.call('layeredLayout', request);
	}

	/**
	 * The diagram specification file of the held document (or `document`), with the
	 * validation summary of `mode` when given; the time is the engine's clock.
	 */
	exportSpec(options: SpecExportOptions = {}): SpecExport {
		return this.call('exportSpec', options);
	}

	/** The same file's content as a value. */
	specFile(options: SpecExportOptions = {}): SpecFile {
		return this.call('specFile', options);
	}

	/**
	 * A new diagram from a specification file's text, its format given or taken from the
	 * file's name. Throws EngineError "bad-file" with the message to show when refused.
	 */
	importSpec(text: string, source: { format: SpecFormat } | { fileName: string }): SpecImport {
		return this.call('importSpec', { text, ...source });
	}

	/** The canvas builder's system prompt for the held document and the loaded files. */
	builderPrompt(files: readonly SourceFile[] = []): string {
		return this.call('builderPrompt', { files });
	}

	/**
	 * A model's reply carried out on the held document (which it leaves as it is): the patch
	 * that makes the whole turn, and what the turn added to the findings of `mode`.
	 */
	applyReply(reply: string, mode: EditorMode): AppliedReply {
		return this.call('applyReply', { reply, mode });
	}

	/** The screen file of a screen of the held document: its file name and text. */
	exportScreen(screenId: string, projectName: string): SpecExport {
		return this.call('exportScreen', { screenId, projectName });
	}

	/**
	 * A new screen from a screen file's text, checked against the held document's nodes. A
	 * refused file throws an EngineError "bad-file" whose message is the text to show.
	 */
	importScreen(text: string, source: { format: SpecFormat } | { fileName: string }): ScreenImport {
		return this.call('importScreen', { text, ...source });
	}

	/** Frees the module's instance; the engine cannot be used afterwards. */
	dispose(): void {
		this.#wasm.delete();
	}
}
