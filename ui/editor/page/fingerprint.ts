/**
 * The content fingerprint: a 32-bit hash over the saveable content of the diagram, used to
 * skip autosaves of unchanged content. One pass over the reduced JSON text, no cryptography.
 * The editor mode is deliberately not part of it.
 */
import type { DiagramEdge, DiagramNode, NodeKind, Screen, Subview } from '$interfaces/diagram';

/** What an autosave writes, besides the editor mode and the project id. */
export interface SaveableContent {
	nodes: readonly DiagramNode[];
	edges: readonly DiagramEdge[];
	screens?: readonly Screen[];
	subviews?: readonly Subview[];
	hiddenNodeTypes?: readonly (NodeKind | string)[];
	projectName: string;
}

/**
 * h = h × 31 + c over the UTF-16 code units, kept as a signed 32-bit integer; written in
 * base 16, with a leading "-" when negative.
 */
export function hashText(text: string): string {
	let h = 0;
	for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
	return h.toString(16);
}

/** The text the fingerprint is taken over: only the fields that are saved, in a fixed order. */
export function fingerprintText(content: SaveableContent): string {
	return JSON.stringify({
		nodes: content.nodes.map(({ id, type, position, data }) => ({ id, type, position, data })),
		edges: content.edges.map(({ id, source, target, sourceHandle, targetHandle, type, data }) => ({
			id,
			source,
			target,
			sourceHandle,
			targetHandle,
			type,
			data
		})),
		screens: content.screens ?? [],
		subviews: content.subviews ?? [],
		hiddenNodeTypes: content.hiddenNodeTypes ?? [],
		projectName: content.projectName
	});
}

export function contentFingerprint(content: SaveableContent): string {
	return hashText(fingerprintText(content));
}

/**
 * Whether replacing this content would lose work: it holds something (nodes, edges, screens or
 * subviews), and it was never stored in a project or differs from what was last stored there
 * (`savedFingerprint`, null when unknown).
 */
export function holdsUnsavedWork(
	content: SaveableContent,
	projectId: string | null,
	savedFingerprint: string | null
): boolean {
	const empty =
		content.nodes.length === 0 &&
		content.edges.length === 0 &&
		(content.screens ?? []).length === 0 &&
		(content.subviews ?? []).length === 0;
	if (empty) return false;
	return projectId === null || savedFingerprint !== contentFingerprint(content);
}
