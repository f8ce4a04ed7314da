/**
 * Automatic layout as the engine answers it: the request and result of laying out a
 * diagram, the layout health check of a project as it is opened, and the plain layered
 * layout (node centres and edge routes) that the decision-tree viewer draws.
 *
 * Positions of diagram nodes are top-left corners in canvas pixels; the layered layout
 * answers centres. Every node is laid out as a box of its kind's fixed layout size
 * (data point 200 × 100, component 180 × 90, transform 165 × 95, table 200 × 120, screen
 * 160 × 130, any other kind 180 × 90), whatever size it is drawn at.
 */
import type { SubviewPlacement, XYPosition } from './diagram';

/** Where ranks run: top to bottom (the default), bottom to top, left to right, right to left. */
export type LayoutDirection = 'TB' | 'BT' | 'LR' | 'RL';

/**
 * Where unconnected nodes go, right of the laid-out ones: "auto" (a grid when there are
 * more than 50 of them, else a column), "grid", or anything else for a single column.
 */
export type LayoutStrategy = 'auto' | 'grid' | (string & {});

/** New top-left corners of the nodes that move, by node id; nodes absent keep their places. */
export type LayoutPositions = Record<string, XYPosition>;

export interface LayoutResult {
	positions: LayoutPositions;
}

/** The handles an edge connects at, e.g. "source-bottom" and "target-top". */
export interface EdgeHandles {
	sourceHandle: string;
	targetHandle: string;
}

/**
 * After a layout, where each edge with a moved end connects, by edge id: at the sides of its
 * two nodes that face each other in the layout's direction (TB: source bottom → target top,
 * LR: source right → target left; an edge running against the direction, as one closing a
 * cycle, the other way round: TB: source top → target bottom; nodes side by side: the sides
 * facing across). Edges touching an image or no node, and edges from a node to itself, are
 * absent and keep their handles.
 */
export type LayoutHandles = Record<string, EdgeHandles>;

/** A diagram's layout: new positions and, to go with them, the edges' new handles. */
export interface DocumentLayoutResult extends LayoutResult {
	handles: LayoutHandles;
}

/**
 * Compute layout over plain lists (`computeLayout`, and `pelorant-cli layout`). Node ids
 * must be unique and every edge end must name a node. Images and pinned nodes never move;
 * edges touching them are left out.
 */
export interface LayoutRequest {
	nodes: { id: string; type: string }[];
	edges: { source: string; target: string }[];
	direction?: LayoutDirection;
	/** Ids of nodes that keep their places; ids that name no node are ignored. */
	pinned?: string[];
	strategy?: LayoutStrategy;
}

/**
 * Laying out the held document, or `document` when given (`layoutDocument`). Edges whose
 * ends name no node are left out. At most one of `around` and `subviewId`.
 */
export interface LayoutDocumentOptions {
	direction?: LayoutDirection;
	pinned?: string[];
	strategy?: LayoutStrategy;
	/**
	 * "Auto Layout Around": only this node and the nodes within two edge steps of it move
	 * (edges followed either way; the pinned list is not consulted), and the result is
	 * shifted so that this node keeps its place.
	 */
	around?: string;
	/**
	 * Lay out a subview: its nodes and the edges between them, answered in subview
	 * coordinates together with the subview's new `nodePositions`.
	 */
	subviewId?: string;
}

/** A subview's layout moves nodes within the subview only: no edge takes new handles. */
export interface SubviewLayoutResult extends LayoutResult {
	/** The subview's entries, each moved node at its new position; other fields kept. */
	nodePositions: SubviewPlacement[];
}

export type LayoutIssueType = 'single-column' | 'extreme-span' | 'disconnected-nodes';

export interface LayoutIssue {
	severity: 'critical' | 'warning';
	type: LayoutIssueType;
	/** As shown to the user, e.g. "75% of nodes in a single column (150px wide)". */
	message: string;
	/** The nodes concerned: in the column, all of them, or those without edges. */
	nodeCount: number;
	details: Record<string, number>;
}

/** The layout health check of a project's nodes as it is opened (`layoutHealth`). */
export interface LayoutHealthReport {
	issues: LayoutIssue[];
	/** At least one issue is critical: the nodes should be laid out afresh. */
	critical: boolean;
	/**
	 * When critical: the corrected top-left corners (top to bottom, nothing pinned,
	 * unconnected nodes in a grid); images keep their places. Otherwise null.
	 */
	positions: LayoutPositions | null;
	/** When critical: the edges' handles to go with the corrected positions. Otherwise null. */
	handles: LayoutHandles | null;
	/** When critical: "Layout auto-corrected:" and every issue's message, one per line. */
	notice: string | null;
}

/** A plain layered layout (`layeredLayout`), as the decision-tree viewer asks for it. */
export interface LayeredLayoutRequest {
	nodes: { id: string; width: number; height: number }[];
	/** Routed from source to target; a repeated pair adds nothing to the layout. */
	edges: { id?: string; source: string; target: string }[];
	direction?: LayoutDirection;
	/** Defaults: node separation 50, rank separation 50, edge separation 20, margins 0. */
	nodeSeparation?: number;
	rankSeparation?: number;
	edgeSeparation?: number;
	marginX?: number;
	marginY?: number;
}

export interface LayeredLayoutResult {
	/** The drawing's size with its margins; 0 when there was nothing to lay out. */
	width: number;
	height: number;
	/** Node centres by id. */
	nodes: Record<string, XYPosition>;
	/**
	 * One entry per requested edge, in order: the route from where it leaves the source's
	 * box, through one bend per rank it passes, to where it enters the target's box.
	 */
	edges: { id?: string; source: string; target: string; points: XYPosition[] }[];
}
