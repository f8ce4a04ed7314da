/**
 * The edge panel's working values and what its buttons make of them: the edge as it is
 * stored afterwards and the body the local server is sent for it.
 */
import type { DiagramEdge, DiagramNode } from '$interfaces/diagram';

export type Side = 'left' | 'top' | 'right' | 'bottom';

export const sides: readonly { side: Side; title: string; arrow: string }[] = [
	{ side: 'left', title: 'Left', arrow: '←' },
	{ side: 'top', title: 'Top', arrow: '↑' },
	{ side: 'right', title: 'Right', arrow: '→' },
	{ side: 'bottom', title: 'Bottom', arrow: '↓' }
];

export interface EdgeForm {
	label: string;
	sourceHandle: string;
	targetHandle: string;
	shadowed: boolean;
}

/** What the panel starts from for an edge. */
export function edgeForm(edge: DiagramEdge): EdgeForm {
	const label = edge.data?.label;
	return {
		label: typeof label === 'string' ? label : '',
		sourceHandle: edge.sourceHandle || 'source-right',
		targetHandle: edge.targetHandle || 'target-left',
		shadowed: edge.data?.shadowed === true
	};
}

/** Whether either end of the edge is a transform (then it can be shown through a shadow). */
export function touchesTransform(edge: DiagramEdge, nodes: readonly DiagramNode[]): boolean {
	return nodes.some(
		(node) => node.type === 'transform' && (node.id === edge.source || node.id === edge.target)
	);
}

/** The body of an edge change sent to the local server. */
export interface EdgeChangeBody {
	source?: string;
	target?: string;
	sourceHandle?: string | null;
	targetHandle?: string | null;
	data?: Record<string, unknown>;
}

export interface EdgeChange {
	edge: DiagramEdge;
	body: EdgeChangeBody;
}

/**
 * Saving the panel: the chosen handles always; a changed label (an emptied one removed) and,
 * for an edge at a transform, the shadow flag (unticked, its placement goes) merged into its
 * data, which is then sent whole.
 */
export function savedEdge(edge: DiagramEdge, form: EdgeForm, transformEnd: boolean): EdgeChange {
	const set: Record<string, unknown> = {};
	const removed: string[] = [];
	const label = form.label.trim();
	const current = typeof edge.data?.label === 'string' ? edge.data.label : '';
	if (label !== current) {
		if (label === '') removed.push('label');
		else set.label = label;
	}
	if (transformEnd) {
		set.shadowed = form.shadowed;
		if (!form.shadowed) removed.push('shadowPosition');
	}
	const handles = { sourceHandle: form.sourceHandle, targetHandle: form.targetHandle };
	if (Object.keys(set).length === 0 && removed.length === 0) {
		return { edge: { ...edge, ...handles }, body: handles };
	}
	const data: Record<string, unknown> = { ...(edge.data ?? {}), ...set };
	for (const key of removed) delete data[key];
	return { edge: { ...edge, ...handles, data }, body: { ...handles, data } };
}

function swapPrefix(handle: string | null | undefined, from: string, to: string) {
	if (handle === undefined || handle === null) return handle;
	return handle.startsWith(from) ? to + handle.slice(from.length) : handle;
}

/** The edge the other way round, each end keeping its side. */
export function reversedEdge(edge: DiagramEdge): EdgeChange {
	const turned: DiagramEdge = { ...edge, source: edge.target, target: edge.source };
	const sourceHandle = swapPrefix(edge.targetHandle, 'target-', 'source-');
	const targetHandle = swapPrefix(edge.sourceHandle, 'source-', 'target-');
	delete turned.sourceHandle;
	delete turned.targetHandle;
	if (sourceHandle !== undefined) turned.sourceHandle = sourceHandle;
	if (targetHandle !== undefined) turned.targetHandle = targetHandle;
	const body: EdgeChangeBody = { source: turned.source, target: turned.target };
	if (sourceHandle !== undefined) body.sourceHandle = sourceHandle;
	if (targetHandle !== undefined) body.targetHandle = targetHandle;
	return { edge: turned, body };
}
