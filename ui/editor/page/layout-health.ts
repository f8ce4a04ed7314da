/**
 * The layout health check of a project as it is opened: a badly laid-out diagram (all in one
 * column, or spread over an extreme span) is laid out afresh before it is shown, and a notice
 * tells so half a second later. Nothing is saved here; the autosave carries the new positions.
 */
import type { Engine } from '$engine';
import type { DiagramEdge, DiagramNode, XYPosition } from '$interfaces/diagram';

export const NOTICE_DELAY_MS = 500;

/** A project's nodes and edges, as opened or as corrected. */
export interface LaidOut {
	nodes: DiagramNode[];
	edges: DiagramEdge[];
}

export function correctedLayout(
	nodes: DiagramNode[],
	edges: DiagramEdge[],
	notify: (notice: string) => void,
	engine: () => Engine
): LaidOut {
	let report;
	try {
		report = engine().layoutHealth({ nodes, edges });
	} catch (error) {
		console.error('[Pelorant] Layout health check failed:', error);
		return { nodes, edges };
	}
	const { positions, handles, notice } = report;
	if (!report.critical || !positions) return { nodes, edges };
	console.warn('[Pelorant] Critical layout issues detected, applying auto-fix:', report.issues);
	if (notice) setTimeout(() => notify(notice), NOTICE_DELAY_MS);
	return { nodes: placeNodes(nodes, positions), edges: setEdgeHandles(edges, handles ?? {}) };
}

/** Where an edge connects; either handle may be absent. */
export type HandlePair = Pick<DiagramEdge, 'sourceHandle' | 'targetHandle'>;

/** The edges with the given handles; edges absent from the map keep theirs. */
export function setEdgeHandles(
	edges: readonly DiagramEdge[],
	handles: Readonly<Record<string, HandlePair>>
): DiagramEdge[] {
	return edges.map((edge) => {
		const to = Object.hasOwn(handles, edge.id) ? handles[edge.id] : undefined;
		if (!to || (edge.sourceHandle === to.sourceHandle && edge.targetHandle === to.targetHandle)) {
			return edge;
		}
		return { ...edge, sourceHandle: to.sourceHandle, targetHandle: to.targetHandle };
	});
}

/** The nodes with the given positions; nodes absent from the map keep theirs. */
export function placeNodes(
	nodes: readonly DiagramNode[],
	positions: Readonly<Record<string, XYPosition>>
): DiagramNode[] {
	return nodes.map((node) => {
		const position = positions[node.id];
		return position ? { ...node, position: { x: position.x, y: position.y } } : node;
	});
}
