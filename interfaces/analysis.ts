/**
 * What the engine finds wrong with a diagram: the validation result, the structure
 * analysis, the fix prompt and the analysis count. The editor asks for them once per
 * document version (`Engine.analyse`) and hands them to the canvas, the sidebar, the
 * analysis panel, suggestions and export.
 */
import type { EditorMode, Severity } from './diagram';

export type RuleId =
	| 'missing-source'
	| 'multiple-sources'
	| 'wrong-source-type'
	| 'no-inputs'
	| 'no-outputs'
	| 'invalid-capture-reference'
	| 'invalid-display-reference'
	| 'component-no-datapoints'
	| 'type-mismatch'
	| 'circular-dependency'
	| 'empty-workflow'
	| 'insufficient-workflow-members'
	| 'workflow-no-outputs'
	| 'dangling-member-reference'
	| 'nested-workflow'
	| 'orphan-node'
	| 'datapoint-tbd-type'
	| 'table-column-tbd'
	| 'empty-screen'
	| 'duplicate-label';

interface FindingBase<R extends RuleId> {
	rule: R;
	/** The rule's own severity in strict mode; always "hint" in design mode. */
	severity: Severity;
}

/** A finding about one node. `label` is the node's label as written ("" when it has none). */
interface NodeFindingBase<R extends RuleId> extends FindingBase<R> {
	nodeId: string;
	label: string;
}

export interface SourceFinding extends NodeFindingBase<
	'missing-source' | 'multiple-sources' | 'wrong-source-type'
> {
	/** The data point's `source`. */
	source: string;
	/** Node kinds that should feed a data point of this source. */
	expectedKinds: string[];
	/** Kinds of the nodes that do feed it (empty when none, or when the source is no in-scope node). */
	actualKinds: string[];
}

export interface TransformFinding extends NodeFindingBase<'no-inputs' | 'no-outputs'> {
	/** The transform's logic type. */
	transformType: string;
}

export interface ComponentFinding extends NodeFindingBase<
	'invalid-capture-reference' | 'invalid-display-reference' | 'component-no-datapoints'
> {
	/** Ids in `captures` or `displays` that name no node (empty for component-no-datapoints). */
	invalidRefs: string[];
}

/** A retrieved data point read from a table column of another data type. */
export interface TypeMismatchFinding extends NodeFindingBase<'type-mismatch'> {
	dataType: string;
	tableId: string;
	tableLabel: string;
	columnName: string;
	columnType: string;
}

/**
 * A loop of flows: the path from a node back to it, that node repeated at the end. A cycle
 * of more than 50 nodes lists its first 50, then the first again.
 */
export interface CycleFinding extends FindingBase<'circular-dependency'> {
	nodeIds: string[];
	/** Labels along the cycle; "Unknown" for nodes without one or outside the rules' scope. */
	labels: string[];
	/** The nodes on the cycle, each once, listed or not. */
	nodeCount: number;
}

export interface WorkflowFinding extends NodeFindingBase<
	| 'empty-workflow'
	| 'insufficient-workflow-members'
	| 'workflow-no-outputs'
	| 'dangling-member-reference'
	| 'nested-workflow'
> {
	/** Absent for empty-workflow. */
	detail?: string;
}

/** `label` is "Untitled" and `kind` "unknown" where the node has none. */
export interface OrphanFinding extends NodeFindingBase<'orphan-node'> {
	kind: string;
}

export interface TbdFinding extends NodeFindingBase<'datapoint-tbd-type' | 'table-column-tbd'> {
	detail: string;
}

export interface ScreenFinding extends FindingBase<'empty-screen'> {
	screenId: string;
	name: string;
}

/** Nodes of one kind whose labels agree once trimmed and lower-cased. */
export interface DuplicateLabelFinding extends FindingBase<'duplicate-label'> {
	nodeIds: string[];
	kind: string;
	/** The first node's label as written. */
	label: string;
}

export type Finding =
	| SourceFinding
	| TransformFinding
	| ComponentFinding
	| TypeMismatchFinding
	| CycleFinding
	| WorkflowFinding
	| OrphanFinding
	| TbdFinding
	| ScreenFinding
	| DuplicateLabelFinding;

export interface ValidationResult {
	/** The editor mode the result was computed for. */
	mode: EditorMode;
	// The ten lists, in the order they are listed for people.
	datapointSourceIssues: SourceFinding[];
	transformIssues: TransformFinding[];
	componentReferenceIssues: ComponentFinding[];
	typeMismatches: TypeMismatchFinding[];
	/** The first 100 cycles; the others are only counted. */
	circularDependencies: CycleFinding[];
	/** Every cycle, listed or not; each is a finding of the totals below. */
	circularDependencyCount: number;
	workflowIssues: WorkflowFinding[];
	orphanIssues: OrphanFinding[];
	tbdIssues: TbdFinding[];
	screenIssues: ScreenFinding[];
	duplicateLabelIssues: DuplicateLabelFinding[];
	/** Findings in all ten lists. */
	totalIssues: number;
	errorCount: number;
	warningCount: number;
	infoCount: number;
	/** Export needs no confirmation: `errorCount` is 0 (always so in design mode). */
	canExport: boolean;
	/** No finding at all. */
	isValid: boolean;
	/**
	 * The worst severity of each node named by a node-level finding (data-point sources,
	 * transforms, component references, type mismatches, workflows, orphans, TBD); nodes
	 * without one are absent. Cycles, screens and duplicate labels ring no node. The canvas
	 * rings nodes by it in strict mode only.
	 */
	nodeSeverities: Record<string, Severity>;
}

export interface StructureOrphan {
	nodeId: string;
	/** "Untitled" when the node has no label. */
	label: string;
	/** "unknown" when the node has no kind. */
	kind: string;
	/** Names of the screens whose regions hold the node, each once, in screen order. */
	screens: string[];
}

/** Nodes of any kinds sharing a label once trimmed and lower-cased. */
export interface DuplicateGroup {
	/** The shared label, trimmed and lower-cased. */
	label: string;
	/** The nodes' kind when they all agree, else "mixed". */
	kind: string;
	nodeIds: string[];
	/** The kind of each node, position by position. */
	kinds: string[];
}

export interface StructureAnalysis {
	/** Nodes with no edge, in node order (images, screens and workflow members are not considered). */
	orphans: StructureOrphan[];
	/** In order of first appearance. */
	duplicateGroups: DuplicateGroup[];
	nodesConsidered: number;
}

/** A transform linked as a step of a workflow. */
export interface WorkflowMembership {
	workflowId: string;
	workflowLabel: string;
}

/**
 * What the views show that follows from the document rather than being stored in it, as the
 * engine works it out.
 */
export interface DisplayFacts {
	/**
	 * Node id → the workflow whose members link it (`transformId`); when several do, the last
	 * workflow in node order. Nodes linked from no workflow are absent.
	 */
	workflowMembers: Record<string, WorkflowMembership>;
	/** Ids of the edges whose two ends are linked from one and the same workflow, drawn muted. */
	mutedEdges: string[];
	/**
	 * Table id → the names (as the table writes them) of its columns that feed a retrieved data
	 * point: an edge leads from the table to a data point whose label is the column's name once
	 * surrounding blanks are removed from both. Tables without used columns are absent.
	 */
	usedColumns: Record<string, string[]>;
	/** Screen id → how many regions it has and how many element ids they hold together. */
	screenCounts: Record<string, { regions: number; elements: number }>;
}

/** No facts at all: what the views show before the engine has looked at a document. */
export const noDisplayFacts: DisplayFacts = Object.freeze({
	workflowMembers: {},
	mutedEdges: [],
	usedColumns: {},
	screenCounts: {}
});

/** Everything the editor shows about one document version, from one engine call. */
export interface Analysis {
	validation: ValidationResult;
	structure: StructureAnalysis;
	/** Orphans + duplicate groups + validation findings: the badge on "Analyse". */
	analysisCount: number;
	/** The prompt asking a coding assistant to fix the findings; "" when there are none. */
	fixPrompt: string;
	display: DisplayFacts;
}
