/**
 * The layout health check of a project as it is opened: a badly laid-out diagram (all in one
 * column, or spread over an extreme span) is laid out afresh before it is shown, and a notice
 * tells so half a second later, with how to take it back. Nothing is saved here; the
 * autosave carries the new positions.
 */
import type { Engine } from '$engine';
import type { DiagramEdge, DiagramNode, XYPosition } from '$interfaces/diagram';
import { kbdOf } from '../commands';

export const NOTICE_DELAY_MS = 500;

export function correctedLayout(
	nodes: DiagramNode[],
	edges: DiagramEdge[],
	notify: (notice: string) => void,
	engine: () => Engine
): DiagramNode[] {
	let report;
	try {
		report = engine().layoutHealth({ nodes, edges });
	} catch (error) {
		console.error('[Pelorant] Layout health check failed:', error);
		return nodes;
	}
	const { positions, notice } = report;
	if (!report.critical || !positions) return nodes;
	console.warn('[Pelorant] Critical layout issues detected, applying auto-fix:', report.issues);
	if (notice) {
		const undo = `You can undo with ${kbdOf('undo').replace('⌘', 'Cmd+')}.`;
		setTimeout(() => notify(`${notice}\n${undo}`), NOTICE_DELAY_MS);
	}
	return placeNodes(nodes, positions);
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
