import type { DiagramDocument, DocumentPatch, Restoration } from '$interfaces/diagram';

interface Identified {
	id: string;
}

interface ListInverse<T> {
	remove: string[];
	restore: Restoration<T>[];
	upsert: T[];
}

function invertList<T extends Identified>(
	records: readonly T[],
	removed: readonly string[] | undefined,
	restores: readonly Restoration<T>[] | undefined,
	upserts: readonly T[] | undefined
): ListInverse<T> | null {
	if (!removed?.length && !restores?.length && !upserts?.length) return null;
	const place = new Map<string, number>();
	records.forEach((record, i) => place.set(record.id, i));
	const inverse: ListInverse<T> = { remove: [], restore: [], upsert: [] };
	const gone = new Set<string>();
	for (const id of removed ?? []) {
		const i = place.get(id);
		if (i === undefined || gone.has(id)) continue;
		gone.add(id);
		inverse.restore.push({ index: i, record: records[i] as T });
	}
	const added = new Set<string>();
	const replaced = new Set<string>();
	const add = (id: string) => {
		if (added.has(id)) return;
		added.add(id);
		inverse.remove.push(id);
	};
	for (const { record } of restores ?? []) add(record.id);
	for (const record of upserts ?? []) {
		const i = place.get(record.id);
		if (i !== undefined && !gone.has(record.id)) {
			if (!replaced.has(record.id)) {
				replaced.add(record.id);
				inverse.upsert.push(records[i] as T);
			}
		} else {
			add(record.id);
		}
	}
	return inverse;
}

/** The patch's lists of one collection, by the document list they change. */
export const PATCH_COLLECTIONS = [
	['nodes', 'Nodes'],
	['edges', 'Edges'],
	['screens', 'Screens'],
	['subviews', 'Subviews']
] as const;

type Lists = Record<string, unknown[] | undefined>;

/**
 * The patch that takes the document after `patch` back to `document`, exactly: the same
 * records in the same order. Computed before the patch is applied.
 */
export function inversePatch(document: DiagramDocument, patch: DocumentPatch): DocumentPatch {
	const forward = patch as Lists;
	const inverse: Lists = {};
	for (const [key, name] of PATCH_COLLECTIONS) {
		const list = invertList(
			(document[key] ?? []) as Identified[],
			forward[`remove${name}`] as string[] | undefined,
			forward[`restore${name}`] as Restoration<Identified>[] | undefined,
			forward[`upsert${name}`] as Identified[] | undefined
		);
		if (list?.remove.length) inverse[`remove${name}`] = list.remove;
		if (list?.restore.length) inverse[`restore${name}`] = list.restore;
		if (list?.upsert.length) inverse[`upsert${name}`] = list.upsert;
	}
	const result = inverse as DocumentPatch;
	if (patch.hiddenNodeTypes) result.hiddenNodeTypes = document.hiddenNodeTypes ?? [];
	return result;
}

/** The ids of the records a patch touches. */
export function touchedIds(patch: DocumentPatch): Set<string> {
	const lists = patch as Lists;
	const ids = new Set<string>();
	for (const [, name] of PATCH_COLLECTIONS) {
		for (const id of (lists[`remove${name}`] ?? []) as string[]) ids.add(id);
		for (const { record } of (lists[`restore${name}`] ?? []) as Restoration<Identified>[]) {
			ids.add(record.id);
		}
		for (const record of (lists[`upsert${name}`] ?? []) as Identified[]) ids.add(record.id);
	}
	return ids;
}
