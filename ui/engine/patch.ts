import type { DiagramDocument, DocumentPatch } from '$interfaces/diagram';

interface Identified {
	id: string;
}

function applyTo<T extends Identified>(
	records: T[] | undefined,
	removed: string[] | undefined,
	upserts: T[] | undefined
): T[] | undefined {
	if (!removed?.length && !upserts?.length) return records;
	const gone = new Set(removed ?? []);
	const next = (records ?? []).filter((record) => !gone.has(record.id));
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

/**
 * A new document with the patch applied. Untouched lists and records keep their identity,
 * so a canvas redraws only what changed.
 */
export function applyPatch(document: DiagramDocument, patch: DocumentPatch): DiagramDocument {
	const next: DiagramDocument = {
		...document,
		nodes: applyTo(document.nodes, patch.removeNodes, patch.upsertNodes) ?? [],
		edges: applyTo(document.edges, patch.removeEdges, patch.upsertEdges) ?? []
	};
	const screens = applyTo(document.screens, patch.removeScreens, patch.upsertScreens);
	if (screens) next.screens = screens;
	const subviews = applyTo(document.subviews, patch.removeSubviews, patch.upsertSubviews);
	if (subviews) next.subviews = subviews;
	return next;
}
