/**
 * The diagram specification file: the diagram written for people and coding tools (JSON,
 * two-space indentation, keys in the order below) and read back from JSON or YAML. The
 * engine writes and reads it (`Engine.exportSpec`, `Engine.importSpec`); the editor only
 * downloads the text it is given and shows the messages.
 *
 * Fields a node does not have are left out of the file; `tables`, `actors` and `screens`
 * only appear when there are any, `validation` only when the export asked for it.
 *
 * `actors` and a transform's `label` are later additions that any reader may ignore: a
 * reader without them takes a transform's description as its label and brings in no
 * actors (nor the flows that touch them). This reader prefers them when present.
 */
import type {
	ActorType,
	DataSource,
	DataType,
	DiagramDocument,
	EditorMode,
	LogicType,
	Screen,
	TableSourceType
} from './diagram';

/** Largest file the import reads (16 MiB); larger files are refused with a message. */
export const SPEC_FILE_MAX_BYTES = 16 * 1024 * 1024;

/** The files the import chooser offers. */
export const SPEC_FILE_ACCEPT = '.json,.yaml,.yml';

export interface SpecFile {
	version: '1.2.0';
	metadata: {
		projectName: string;
		/** ISO 8601 time of the export. */
		exportedAt: string;
		/** Nodes other than screens and images. */
		nodeCount: number;
		/** Every edge. */
		edgeCount: number;
	};
	dataPoints: SpecDataPoint[];
	components: SpecComponent[];
	transforms: SpecTransform[];
	dataFlow: SpecFlow[];
	tables?: SpecTable[];
	actors?: SpecActor[];
	screens?: SpecScreen[];
	validation?: {
		mode: EditorMode;
		isValid: boolean;
		errorCount: number;
		warningCount: number;
	};
}

export interface SpecDataPoint {
	id: string;
	label?: string;
	type?: DataType;
	source?: DataSource;
	sourceDefinition?: string;
	constraints?: string[];
	/** The components joined to the data point: "output" for data point → component, "input" for the reverse. */
	locations: { component: string; role: 'input' | 'output' }[];
}

export interface SpecComponent {
	id: string;
	label?: string;
	displays?: string[];
	captures?: string[];
	wireframeRef?: string;
}

export interface SpecTransform {
	id: string;
	/** Read as the label when present and not empty, else the description is. */
	label?: string;
	type?: LogicType;
	description?: string;
	inputs?: string[];
	outputs?: string[];
	logic?: { type?: 'formula' | 'decision_table' | 'steps'; content?: string };
	/** Workflows with at least one member. */
	members?: { name?: string; transformId?: string; logicType?: LogicType }[];
}

export interface SpecFlow {
	from: string;
	to: string;
	edgeType: 'flows-to';
	label?: string;
}

export interface SpecTable {
	id: string;
	label?: string;
	sourceType?: TableSourceType;
	columns?: { name?: string; type?: DataType }[];
	endpoint?: string;
}

export interface SpecActor {
	id: string;
	/** "Untitled Actor" when read without one. */
	label?: string;
	/** "user" when read without one of the four. */
	actorType?: ActorType;
}

export interface SpecScreen {
	id: string;
	name?: string;
	imageFilename?: string;
	regions: SpecRegion[];
}

export interface SpecRegion {
	id: string;
	label?: string;
	/** Percent of the image, rounded to one decimal place. */
	position?: { x: number; y: number };
	size?: { width: number; height: number };
	elements: {
		nodeId: string;
		/** "Untitled" for a node without a label, "Missing element" for no node, a screen or an image. */
		nodeLabel: string;
		/** The node's kind, "unknown" when missing. */
		nodeType: string;
	}[];
	componentNodeId?: string;
}

export type SpecFormat = 'json' | 'yaml';

/** What `exportSpec` answers: the download's name and its content, exactly as written. */
export interface SpecExport {
	/** "pelorant-" + the export day (YYYY-MM-DD) + ".json"; for a screen, "screen-" + its name. */
	fileName: string;
	text: string;
}

export interface SpecImportStatistics {
	dataPoints: number;
	components: number;
	transforms: number;
	tables: number;
	actors: number;
	edges: number;
	/** Flows whose ends are not imported nodes. */
	skippedEdges: number;
	/** Entries without an id or with an id taken before. */
	skippedNodes: number;
}

/**
 * What `importSpec` answers for an accepted file. A refused file throws an EngineError with
 * code "bad-file" whose message is the error toast's text ("Invalid JSON: ...",
 * "Invalid YAML: ...", "Cannot import:\n...", "Unsupported file type. ...").
 */
export interface SpecImport {
	/** The new diagram: nodes at (0, 0) to be laid out, screen nodes in a column at x = 50. */
	document: DiagramDocument;
	projectName: string;
	format: SpecFormat;
	statistics: SpecImportStatistics;
	/** YAML files only, in their fixed order. */
	warnings: string[];
	/** The success toast's text, line by line (the first ten warnings included). */
	message: string;
}

/** A screen file read into a new screen (`Engine.importScreen`). */
export interface ScreenImport {
	/** The new screen: a new id, no image, the file's regions (ids of missing nodes kept). */
	screen: Screen;
	format: SpecFormat;
	/** YAML files only, in their fixed order. */
	warnings: string[];
	/** The success toast's text, line by line (with a YAML file's warnings). */
	message: string;
}
