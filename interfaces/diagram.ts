/**
 * The diagram document: the `canvas_state` of a project. It crosses every boundary of the
 * system (local server, cloud, files, the engine), so its shape is defined here once.
 *
 * Records keep fields they do not know: every record type admits extra fields, and the
 * engine writes them back unchanged.
 */

export type NodeKind =
	'datapoint' | 'component' | 'transform' | 'table' | 'screen' | 'image' | 'actor';
export type DataType = 'string' | 'number' | 'boolean' | 'object' | 'array' | 'tbd';
export type DataSource = 'captured' | 'retrieved' | 'inferred';
export type LogicType = 'formula' | 'validation' | 'workflow';
export type TableSourceType = 'database' | 'api' | 'file' | 'manual';
export type ActorType = 'user' | 'ai' | 'third-party' | 'tbd';
export type EditorMode = 'strict' | 'design';
export type Severity = 'error' | 'warning' | 'info' | 'hint';

export interface XYPosition {
	x: number;
	y: number;
}

interface Extensible {
	[field: string]: unknown;
}

interface CommonData extends Extensible {
	label?: string;
	/** The node keeps its place during automatic layout. */
	pinned?: boolean;
}

export interface DatapointData extends CommonData {
	type?: DataType;
	source?: DataSource;
	sourceDefinition?: string;
	constraints?: string[];
	createdFromScreenId?: string;
}

export interface ComponentData extends CommonData {
	displays?: string[];
	captures?: string[];
	wireframeRef?: string;
	createdFromScreenId?: string;
}

export interface WorkflowMember extends Extensible {
	name: string;
	transformId?: string;
	logicType?: LogicType;
}

export interface TransformData extends CommonData {
	type?: LogicType;
	description?: string;
	inputs?: string[];
	outputs?: string[];
	logic?: { type?: 'formula' | 'decision_table' | 'steps'; content?: string };
	members?: WorkflowMember[];
	createdFromScreenId?: string;
}

export interface TableColumn extends Extensible {
	name: string;
	type: DataType;
}

export interface TableData extends CommonData {
	sourceType?: TableSourceType;
	columns?: TableColumn[];
	endpoint?: string;
}

export interface ScreenNodeData extends CommonData {
	screenId: string;
	regionCount: number;
	elementCount: number;
}

export interface ImageData extends CommonData {
	url: string;
	width: number;
	height: number;
	opacity?: number;
}

export interface ActorData extends CommonData {
	actorType?: ActorType;
	description?: string;
}

export type NodeData =
	| DatapointData
	| ComponentData
	| TransformData
	| TableData
	| ScreenNodeData
	| ImageData
	| ActorData;

export interface DiagramNode<D extends Extensible = NodeData> extends Extensible {
	id: string;
	/** The node kind; readers tolerate kinds they do not know. */
	type: NodeKind | (string & {});
	position: XYPosition;
	data: D;
	hidden?: boolean;
	class?: string;
}

export interface EdgeMarker extends Extensible {
	type: string;
	color?: string;
	width?: number;
	height?: number;
}

export interface EdgeData extends Extensible {
	edgeType?: string;
	label?: string;
	shadowed?: boolean;
	shadowPosition?: XYPosition;
}

export interface DiagramEdge extends Extensible {
	id: string;
	source: string;
	target: string;
	sourceHandle?: string | null;
	targetHandle?: string | null;
	type?: string;
	markerEnd?: EdgeMarker;
	data?: EdgeData;
}

export interface Region extends Extensible {
	id: string;
	label?: string;
	position: XYPosition;
	size: { width: number; height: number };
	elementIds: string[];
	componentNodeId?: string;
}

export interface Screen extends Extensible {
	id: string;
	name?: string;
	imageUrl?: string;
	imageWidth?: number;
	imageHeight?: number;
	imageFilename?: string;
	regions?: Region[];
}

export interface SubviewPlacement extends Extensible {
	nodeId: string;
	x: number;
	y: number;
}

export interface Subview extends Extensible {
	id: string;
	name?: string;
	description?: string;
	nodePositions: SubviewPlacement[];
}

export interface DiagramDocument extends Extensible {
	nodes: DiagramNode[];
	edges: DiagramEdge[];
	screens?: Screen[];
	subviews?: Subview[];
	hiddenNodeTypes?: NodeKind[];
}

/** A record put back at the place it had in its list. */
export interface Restoration<T> {
	index: number;
	record: T;
}

/**
 * A change to a document as data: the one form in which the editor changes its diagram (and
 * hands the change to the engine). Removals apply first; then restorations, in ascending
 * order of place (an undo gives a list its earlier order back); then each upserted record
 * replaces the record with its id in place, or is appended. `hiddenNodeTypes`, when
 * present, replaces the list.
 */
export interface DocumentPatch {
	removeNodes?: string[];
	restoreNodes?: Restoration<DiagramNode>[];
	upsertNodes?: DiagramNode[];
	removeEdges?: string[];
	restoreEdges?: Restoration<DiagramEdge>[];
	upsertEdges?: DiagramEdge[];
	removeScreens?: string[];
	restoreScreens?: Restoration<Screen>[];
	upsertScreens?: Screen[];
	removeSubviews?: string[];
	restoreSubviews?: Restoration<Subview>[];
	upsertSubviews?: Subview[];
	hiddenNodeTypes?: NodeKind[];
}
