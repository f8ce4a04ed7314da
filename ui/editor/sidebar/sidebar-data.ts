/**
 * What the sidebar shows and builds, apart from drawing it: counted labels, the subviews its
 * buttons create, and where a screen's preview comes from.
 */
import type { DisplayFacts } from '$interfaces/analysis';
import type { DiagramNode, Subview } from '$interfaces/diagram';

/** "1 node", "2 nodes", "0 nodes". */
export function counted(count: number, noun: string): string {
	return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

/** The line under a screen's name, from the engine's counts: "2 regions · 3 elements". */
export function screenSummary(display: DisplayFacts, screenId: string): string {
	const counts = Object.hasOwn(display.screenCounts, screenId)
		? display.screenCounts[screenId]
		: undefined;
	return `${counted(counts?.regions ?? 0, 'region')} · ${counted(counts?.elements ?? 0, 'element')}`;
}

/** "1 node pinned", "2 nodes pinned". */
export function pinnedLabel(count: number): string {
	return `${counted(count, 'node')} pinned`;
}

/** The opacity slider's title: "Opacity: 80%". */
export function opacityTitle(opacity: number): string {
	return `Opacity: ${Math.round(opacity * 100)}%`;
}

/** The question asked before exporting a diagram that validation does not allow. */
export function exportConfirmation(errorCount: number): {
	title: string;
	message: string;
	confirmLabel: string;
} {
	return {
		title: 'Export with errors?',
		message: `Export has ${counted(errorCount, 'error')} that should be fixed.\n\nExport anyway?`,
		confirmLabel: 'Export anyway'
	};
}

/** The subview "+ New Subview" creates. */
export function newSubview(id: string): Subview {
	return { id, name: 'New Subview', description: '', nodePositions: [] };
}

/**
 * The subview "From Selection" creates from the nodes selected on the canvas (images left
 * out), moved together so that the selection's left and top edges stand at 50; null when no
 * such node is selected.
 */
export function selectionSubview(
	id: string,
	nodes: readonly DiagramNode[],
	selection: readonly string[]
): Subview | null {
	const chosen = new Set(selection);
	const picked = nodes.filter((node) => chosen.has(node.id) && node.type !== 'image');
	if (picked.length === 0) return null;
	const left = Math.min(...picked.map((node) => node.position.x));
	const top = Math.min(...picked.map((node) => node.position.y));
	return {
		id,
		name: 'Selection Subview',
		description: '',
		nodePositions: picked.map((node) => ({
			nodeId: node.id,
			x: node.position.x - left + 50,
			y: node.position.y - top + 50
		}))
	};
}

/** Where a screen's preview is loaded from: where the screen view loads its image. */
export { screenImageUrl as screenPreviewUrl } from '../images/address';
