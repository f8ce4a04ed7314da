/**
 * The layout health check of a project as it is opened: a badly laid-out diagram (all in one
 * column, or spread over an extreme span) is laid out afresh before it is shown, and a notice
 * tells so half a second later, with how to take it back. Nothing is saved here; the
 * autosave carries the new positions.
 */
import type { Engine } from '$engine';
import type { DiagramEdge, DiagramNode } from '$interfaces/diagram';
import type { LayoutHandles, LayoutPositions } from '$interfaces/layout';
import { kbdOf } from '../commands';

export const NOTICE_DELAY_MS = 500;

/** A layout correction: new node positions and the edges' handles to go with them. */
export interface LayoutCorrection {
	positions: LayoutPositions;
	handles: LayoutHandles;
}

/** The correction a badly laid-out project needs, or null when it needs none. */
export function correctedLayout(
	nodes: DiagramNode[],
	edges: DiagramEdge[],
	notify: (notice: string) => void,
	engine: () => Engine
): LayoutCorrection | null {
	let report;
	try {
		report = engine().layoutHealth({ nodes, edges });
	} catch (error) {
		console.error('[Pelorant] Layout health check failed:', error);
		return null;
	}
	const { positions, handles, notice } = report;
	if (!report.critical || !positions) return null;
	console.warn('[Pelorant] Critical layout issues detected, applying auto-fix:', report.issues);
	if (notice) {
		const undo = `You can undo with ${kbdOf('undo').replace('⌘', 'Cmd+')}.`;
		setTimeout(() => notify(`${notice}\n${undo}`), NOTICE_DELAY_MS);
	}
	return { positions, handles: handles ?? {} };
}
