import type { DiagramDocument, DocumentPatch, Restoration } from '$interfaces/diagram';

interface Identified {
	id: string;
}

function applyTo<T extends Identified>(
	records: T[] | undefined,
	removed: string[] | undefined,
	restores: Restoration<T>[] | undefined,
	upserts: T[] | undefined
): T[] | undefined {
	if (!removed?.length && !restores?.length && !upserts?.length) return records;
	const gone = new Set(removed ?? []);
	let next = gone.size
		? (records ?? []).filter((record) => !gone.has(record.id))
		: [...(records ?? [])];
	if (restores?.length) next = restore(next, restores);
	if (upserts?.length) {
		const at = new Map(next.map((record, i) => [record.id, i]));
		for (const record of upserts) {
			const i = at.get(record.id);
			if (i === undefined) {
				at.set(record.id, next.length);
				next.push(record);
			} else {
				next[i] = record;
			}
		}
	}
	return next;
}

/** Puts records back at their places, in ascending order of place. */
function restore<T>(records: T[], restores: Restoration<T>[]): T[] {
	const order = [...restores].sort((a, b) => a.index - b.index);
	const merged: T[] = [];
	let next = 0;
	for (const { index, record } of order) {
		while (merged.length < index && next < records.length) merged.push(records[next++] as T);
		merged.push(record);
	}
	while (next < records.length) merged.push(records[next++] as T);
	return merged;
}

/**
 * A new document with the patch applied, as the engine applies it to its copy. Untouched
 * lists and records keep their identity, so a canvas redraws only what changed.
 */
export function applyPatch(document: DiagramDocument, patch: DocumentPatch): DiagramDocument {
	const next: DiagramDocument = {
		...document,
		nodes: applyTo(document.nodes, patch.removeNodes, patch.restoreNodes, patch.upsertNodes) ?? [],
		edges: applyTo(document.edges, patch.removeEdges, patch.restoreEdges, patch.upsertEdges) ?? []
	};
	const screens = applyTo(
		document.screens,
		patch.removeScreens,
		patch.restoreScreens,
		patch.upsertScreens
	);
	if (screens) next.screens = screens;
	const subviews = applyTo(
		document.subviews,
		patch.removeSubviews,
		patch.restoreSubviews,
		patch.upsertSubviews
	);
	if (subviews) next.subviews = subviews;
	if (patch.hiddenNodeTypes) next.hiddenNodeTypes = patch.hiddenNodeTypes;
	return next;
}

/** Whether a patch changes nothing. */
export function isEmptyPatch(patch: DocumentPatch): boolean {
	if (patch.hiddenNodeTypes !== undefined) return false;
	return Object.values(patch).every((list) => list === undefined || list.length === 0);
}
