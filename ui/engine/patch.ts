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

const COLLECTIONS = ['Nodes', 'Edges', 'Screens', 'Subviews'] as const;

/**
 * Patches to be applied one after another, as fewer patches with the same effect: each run
 * of patches without restorations becomes one, in which every record has its last word (its
 * removal, or its last upsert, new records appended in the order they first came). A patch
 * with restorations (an undo puts records back at places) stays as it is, between runs.
 */
export function composePatches(patches: readonly DocumentPatch[]): DocumentPatch[] {
	const composed: DocumentPatch[] = [];
	let run: PatchRun | null = null;
	for (const patch of patches) {
		if (COLLECTIONS.some((name) => patch[`restore${name}`]?.length)) {
			if (run) composed.push(run.patch());
			run = null;
			composed.push(patch);
		} else {
			(run ??= new PatchRun()).add(patch);
		}
	}
	if (run) composed.push(run.patch());
	return composed;
}

class PatchRun {
	readonly #removed = new Map<string, Set<string>>();
	// By id, in the order the records would be appended; a later upsert keeps the place.
	readonly #upserts = new Map<string, Map<string, Identified>>();
	#hidden: DocumentPatch['hiddenNodeTypes'];

	add(patch: DocumentPatch): void {
		for (const name of COLLECTIONS) {
			const removed = patch[`remove${name}`];
			const upserts = patch[`upsert${name}`] as Identified[] | undefined;
			if (removed?.length) {
				const gone = this.#list(this.#removed, name, () => new Set<string>());
				const kept = this.#upserts.get(name);
				for (const id of removed) {
					gone.add(id);
					// Upserted again later, it comes back at the end, as it would one by one.
					kept?.delete(id);
				}
			}
			if (upserts?.length) {
				const kept = this.#list(this.#upserts, name, () => new Map<string, Identified>());
				for (const record of upserts) kept.set(record.id, record);
			}
		}
		if (patch.hiddenNodeTypes) this.#hidden = patch.hiddenNodeTypes;
	}

	patch(): DocumentPatch {
		const patch: Record<string, unknown> = {};
		for (const name of COLLECTIONS) {
			const removed = this.#removed.get(name);
			const upserts = this.#upserts.get(name);
			if (removed?.size) patch[`remove${name}`] = [...removed];
			if (upserts?.size) patch[`upsert${name}`] = [...upserts.values()];
		}
		if (this.#hidden) patch.hiddenNodeTypes = this.#hidden;
		return patch as DocumentPatch;
	}

	#list<T>(lists: Map<string, T>, name: string, make: () => T): T {
		let list = lists.get(name);
		if (list === undefined) lists.set(name, (list = make()));
		return list;
	}
}
