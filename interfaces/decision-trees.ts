/**
 * Decision trees: the flow chart of checks and steps derived from the data flow that feeds
 * one transform, as the editor holds it and as the local server stores it with a project
 * (GET/POST /api/projects/{id}/decision-trees, GET/DELETE …/decision-trees/{treeId}).
 */
import { paths } from './local-server';

export type TreeNodeType = 'start' | 'decision' | 'action' | 'outcome';
export type TreeOutcome = 'success' | 'failure' | 'warning' | 'neutral';

export interface TreeNode {
	/** "dt-node-" + a counter from 1. */
	id: string;
	type: TreeNodeType | (string & {});
	label: string;
	description?: string;
	/** Decisions: the condition evaluated. */
	condition?: string;
	/** Outcomes. */
	outcome?: TreeOutcome | (string & {});
	/** The canvas node the tree node stands for. */
	sourceNodeId?: string;
}

export interface TreeEdge {
	/** "dt-edge-" + a counter from 1. */
	id: string;
	source: string;
	target: string;
	/** "Yes", "No", "Error". */
	label?: string;
	isDefault?: boolean;
}

/** What the tree was derived from. */
export interface GeneratedFrom {
	nodeId: string;
	/** "Untitled" when the transform has no label. */
	nodeLabel: string;
	/** "transform" when unknown. */
	nodeType: string;
	/** The depth the trace reached. */
	traceDepth: number;
	startPointNodeId?: string;
}

export interface TreeData {
	nodes: TreeNode[];
	edges: TreeEdge[];
	rootNodeId: string;
}

export interface DecisionTree extends TreeData {
	/** "dt-" + UUID until the server has assigned its own id. */
	id: string;
	/** The open project's id; empty when none is open. */
	projectId: string;
	name: string;
	/** Absent when the user left it empty. */
	description?: string;
	generatedFrom: GeneratedFrom;
	createdAt: string;
	updatedAt: string;
}

/** An entry of the editor's list of trees (GET …/decision-trees). */
export interface TreeSummary {
	id: string;
	projectId: string;
	name: string;
	description?: string | null;
	generatedFromNodeId?: string | null;
	generatedFromNodeLabel?: string | null;
	nodeCount: number;
	edgeCount: number;
	createdAt: string;
	updatedAt: string;
}

/** GET …/decision-trees/{treeId}: parts may be missing in what another program stored. */
export interface StoredTree {
	id: string;
	projectId?: string;
	name?: string;
	description?: string | null;
	treeData?: Partial<TreeData>;
	generatedFrom?: Partial<GeneratedFrom>;
	createdAt?: string;
	updatedAt?: string;
}

/** POST …/decision-trees; the answer's `id` is the stored tree's. */
export interface NewTree {
	name: string;
	description?: string;
	treeData: TreeData;
	generatedFrom: GeneratedFrom;
}

/** A place the tree may start: where the trace's data enters. */
export interface StartPoint {
	nodeId: string;
	nodeLabel: string;
	nodeType: string;
	reason: 'captured-datapoint' | 'table-source' | 'no-incoming';
}

/** The upstream part of a diagram a tree is derived from (engine `upstreamTrace`). */
export interface Trace {
	nodeIds: string[];
	edgeIds: string[];
	startPoints: StartPoint[];
	maxDepthReached: number;
	/** "4 nodes (2 datapoints, 1 table, 1 transform), 3 edges, depth 1". */
	summary: string;
}

/** The engine's `decisionTree`: the derived tree and the depth its trace reached. */
export interface DerivedTree extends TreeData {
	traceDepth: number;
}

export const treePaths = {
	list: (projectId: string) => `${paths.project(projectId)}/decision-trees`,
	one: (projectId: string, treeId: string) =>
		`${paths.project(projectId)}/decision-trees/${encodeURIComponent(treeId)}`
};
