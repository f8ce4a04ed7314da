/**
 * How a decision tree is drawn and exported: its colours, shortened texts, the layered layout
 * it is asked for, the drawing made from that layout, pan and zoom of the view, and the JSON
 * file. Pure; the viewer component and the page's export use these.
 */
import type { DecisionTree, TreeEdge, TreeNode, TreeSummary } from '$interfaces/decision-trees';
import type { LayeredLayoutRequest, LayeredLayoutResult } from '$interfaces/layout';
import type { XYPosition } from '$interfaces/diagram';

/** What the generation dialog's "Generate" hands over. */
export interface TreeDialogRequest {
	name: string;
	description: string;
	/** Hops upstream to trace, 1 to 20. */
	depth: number;
	startPointNodeId?: string;
}

export interface NodeColours {
	fill: string;
	border: string;
	text: string;
}

const START: NodeColours = { fill: '#6366f1', border: '#4f46e5', text: '#ffffff' };
const DECISION: NodeColours = { fill: '#f59e0b', border: '#d97706', text: '#1f2937' };
const ACTION: NodeColours = { fill: '#3b82f6', border: '#2563eb', text: '#ffffff' };
const OUTCOMES: Record<string, NodeColours> = {
	success: { fill: '#10b981', border: '#059669', text: '#ffffff' },
	failure: { fill: '#ef4444', border: '#dc2626', text: '#ffffff' },
	warning: { fill: '#f59e0b', border: '#d97706', text: '#ffffff' },
	neutral: { fill: '#6b7280', border: '#4b5563', text: '#ffffff' }
};

/** Fill, border and text colour of a tree node (an unknown type draws as an action). */
export function nodeColours(node: Pick<TreeNode, 'type' | 'outcome'>): NodeColours {
	if (node.type === 'start') return START;
	if (node.type === 'decision') return DECISION;
	if (node.type === 'outcome') {
		return (
			(node.outcome && Object.hasOwn(OUTCOMES, node.outcome) && OUTCOMES[node.outcome]) ||
			OUTCOMES.success!
		);
	}
	return ACTION;
}

export const LEGEND = [
	{ label: 'Start', colour: '#6366f1' },
	{ label: 'Decision', colour: '#f59e0b' },
	{ label: 'Action', colour: '#3b82f6' },
	{ label: 'Success', colour: '#10b981' },
	{ label: 'Failure', colour: '#ef4444' },
	{ label: 'Warning', colour: '#f59e0b', square: true }
] as const;

/** `text` kept to its first `keep` characters and "..." when longer than `most`. */
export function shorten(text: string | undefined, most: number, keep: number): string {
	const value = text ?? '';
	const characters = Array.from(value);
	return characters.length > most ? characters.slice(0, keep).join('') + '...' : value;
}

export const NODE_WIDTH = 180;
export const DECISION_HEIGHT = 70;
export const NODE_HEIGHT = 56;

const heightOf = (node: TreeNode) => (node.type === 'decision' ? DECISION_HEIGHT : NODE_HEIGHT);

/** The layered layout the viewer asks for: top-down, every node a 180-pixel-wide box. */
export function layoutRequest(tree: Pick<DecisionTree, 'nodes' | 'edges'>): LayeredLayoutRequest {
	return {
		nodes: tree.nodes.map((node) => ({ id: node.id, width: NODE_WIDTH, height: heightOf(node) })),
		edges: tree.edges.map((edge) => ({ id: edge.id, source: edge.source, target: edge.target })),
		direction: 'TB',
		nodeSeparation: 50,
		rankSeparation: 70,
		marginX: 40,
		marginY: 40
	};
}

export interface DrawnTreeNode {
	node: TreeNode;
	/** Top-left corner and size of the node's box. */
	x: number;
	y: number;
	width: number;
	height: number;
	colours: NodeColours;
	/** The texts as drawn. */
	label: string;
	second: string | null;
}

export interface DrawnTreeEdge {
	edge: TreeEdge;
	points: XYPosition[];
	dashed: boolean;
	/** The centre of the label tag, when the edge has a label. */
	labelAt: XYPosition | null;
}

export interface TreeDrawing {
	width: number;
	height: number;
	nodes: DrawnTreeNode[];
	edges: DrawnTreeEdge[];
}

/** The drawing of a tree laid out by the layered layout. */
export function drawTree(
	tree: Pick<DecisionTree, 'nodes' | 'edges'>,
	layout: LayeredLayoutResult | null
): TreeDrawing {
	const centres = layout?.nodes ?? {};
	const nodes = tree.nodes.map((node): DrawnTreeNode => {
		const height = heightOf(node);
		const centre = Object.hasOwn(centres, node.id) ? centres[node.id]! : { x: 0, y: 0 };
		const decision = node.type === 'decision';
		return {
			node,
			x: centre.x - NODE_WIDTH / 2,
			y: centre.y - height / 2,
			width: NODE_WIDTH,
			height,
			colours: nodeColours(node),
			label: decision ? shorten(node.label, 28, 25) : shorten(node.label, 24, 21),
			second: decision
				? node.condition
					? shorten(node.condition, 32, 29)
					: null
				: node.description
					? shorten(node.description, 30, 27)
					: null
		};
	});
	const routes = layout?.edges ?? [];
	const edges = tree.edges.map((edge, i): DrawnTreeEdge => {
		const points = routes[i]?.points ?? [];
		let labelAt: XYPosition | null = null;
		if (edge.label && points.length > 0) {
			const [a, b] = points;
			const mid = b ? { x: (a!.x + b.x) / 2, y: (a!.y + b.y) / 2 } : a!;
			labelAt = { x: mid.x, y: mid.y - 8 };
		}
		return { edge, points, dashed: edge.isDefault === true, labelAt };
	});
	return {
		width: (layout?.width || 600) + 80,
		height: (layout?.height || 400) + 80,
		nodes,
		edges
	};
}

/** The visible window of the drawing: its top-left corner in drawing units and the zoom. */
export interface TreeView {
	x: number;
	y: number;
	zoom: number;
}

export const START_VIEW: TreeView = Object.freeze({ x: 0, y: 0, zoom: 1 });

/**
 * A wheel step at `pointer` (pixels from the area's top-left): down zooms in by 1.1, up out
 * by 0.9, kept between 0.2 and 3; the point under the pointer stays under it.
 */
export function wheelZoom(view: TreeView, deltaY: number, pointer: XYPosition): TreeView {
	const zoom = Math.min(3, Math.max(0.2, view.zoom * (deltaY > 0 ? 1.1 : 0.9)));
	const under = { x: view.x + pointer.x / view.zoom, y: view.y + pointer.y / view.zoom };
	return { zoom, x: under.x - pointer.x / zoom, y: under.y - pointer.y / zoom };
}

/** Dragging by (dx, dy) screen pixels moves the window with the pointer. */
export function pan(view: TreeView, dx: number, dy: number): TreeView {
	return { ...view, x: view.x - dx / view.zoom, y: view.y - dy / view.zoom };
}

/** "decision-tree-<name>-<YYYY-MM-DD>.json" (the date in UTC). */
export function treeFileName(name: string, today: Date): string {
	const slug = name
		.replace(/[^\p{L}\p{N}\-_ ]/gu, '')
		.replace(/\s+/g, '-')
		.toLowerCase();
	return `decision-tree-${slug}-${today.toISOString().slice(0, 10)}.json`;
}

/** The exported file's text, indented by two spaces. */
export function treeFile(tree: DecisionTree, now: Date): string {
	return JSON.stringify(
		{
			version: '1.0.0',
			type: 'decision-tree',
			metadata: {
				name: tree.name,
				description: tree.description ?? null,
				projectId: tree.projectId,
				generatedFrom: tree.generatedFrom,
				exportedAt: now.toISOString(),
				nodeCount: tree.nodes.length,
				edgeCount: tree.edges.length
			},
			tree: { rootNodeId: tree.rootNodeId, nodes: tree.nodes, edges: tree.edges }
		},
		null,
		2
	);
}

/** The viewer's meta line: counts and, when known, the source label. */
export function treeMeta(tree: DecisionTree): string {
	const from = tree.generatedFrom.nodeLabel;
	return (
		`${tree.nodes.length} nodes, ${tree.edges.length} edges ` + (from ? `· from "${from}"` : '')
	).trimEnd();
}

/** A list row's date: "5 Mar, 14:07" in en-GB; the raw text when it is no date. */
export function treeDate(text: string): string {
	const date = new Date(text);
	if (Number.isNaN(date.getTime())) return text;
	try {
		return date.toLocaleString('en-GB', {
			day: 'numeric',
			month: 'short',
			hour: '2-digit',
			minute: '2-digit'
		});
	} catch {
		return text;
	}
}

/** A list row's counts: "7n / 6e". */
export function treeCounts(summary: Pick<TreeSummary, 'nodeCount' | 'edgeCount'>): string {
	return `${summary.nodeCount}n / ${summary.edgeCount}e`;
}
