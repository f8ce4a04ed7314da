/**
 * Saving to the local server without overwriting what other programs wrote there. Every write
 * names the version of the project the page last agreed on with the server (its `updated_at`,
 * as the server answered it); when the server holds another one, that version is merged into
 * the page first and the write is tried again.
 *
 * The merge is three-way, by entity id and field (the engine's rule): the base is the stored
 * document as the page last had it in agreement with the server, mine is the page's document,
 * theirs is the stored one. Outside changes the page took meanwhile (the live preview's) are
 * not the user's: only records the user changed since that agreement count as the user's to
 * keep, the others count as the page has them. Outside changes to entities the user did not
 * touch are taken; where both changed the same field the user's value stays, and a toast says
 * so. The merged document reaches the page as an outside change: not undoable, the user's own
 * steps stay.
 */
import type { Engine, MergeConflict } from '$engine';
import { PATCH_COLLECTIONS } from '$engine/inverse';
import type { DiagramDocument, DocumentPatch } from '$interfaces/diagram';
import type { ProjectRecord, ProjectWrite } from '$interfaces/local-server';
import { ProjectConflict, type OpenedProject, type ProjectClient } from '../../projects/client';
import type { SaveMemory } from './autosave';

/** Writes tried before a save that keeps meeting newer versions gives up. */
export const SAVE_ATTEMPTS = 4;

export const CLOSED_WHILE_SAVING = 'The project was closed while it was being saved.';

export const KEEPS_CHANGING =
	'The project keeps changing elsewhere, so it was not saved; your changes are still here. Try saving again in a moment.';

/** What the merge needs of the page. */
export interface MergingPage {
	readonly document: DiagramDocument;
	readonly currentProjectId: string | null;
	engine(): Engine;
	change(patch: DocumentPatch, options: { origin: 'outside' }): void;
}

export interface ServerSaveOptions {
	projects: Pick<ProjectClient, 'updateProject'>;
	memory: SaveMemory;
	/** Tells the user where their values were kept over changes made elsewhere. */
	warning(message: string): void;
}

export interface ServerSaveOutcome {
	record: ProjectRecord;
	/** A newer stored version was merged into the page on the way. */
	merged: boolean;
}

export interface ServerSaver {
	/**
	 * Writes the project with the precondition, merging newer stored versions into the page
	 * until a write holds (at most {@link SAVE_ATTEMPTS} writes). `body` gives the write for the
	 * page as it is at each try. Failures are thrown; a save that keeps meeting newer versions
	 * throws {@link KEEPS_CHANGING}.
	 */
	save(projectId: string, body: () => ProjectWrite): Promise<ServerSaveOutcome>;
	/** Whether `project` is another version than the one the page last agreed on. */
	differs(project: OpenedProject): boolean;
	/** Merges a stored version of the open project into the page. */
	merge(project: OpenedProject): void;
	/** The page now shows this stored version of the project, as it is stored. */
	agree(projectId: string, updatedAt: string, document: DiagramDocument): void;
	/** The stored version the page agrees with is not known (a diagram from elsewhere). */
	forget(): void;
	/** A change of the user's own (an edit, an undo or redo) was applied to the page. */
	userChanged(patch: DocumentPatch): void;
}

const EMPTY: DiagramDocument = { nodes: [], edges: [], screens: [], subviews: [] };

type Collection = (typeof PATCH_COLLECTIONS)[number][0];
type Identified = { id: string };

/**
 * The precondition of a page that has seen no stored version of the project: no project is
 * stored at that time, so the server answers with the stored version, which is merged in.
 */
export const NO_VERSION_SEEN = '1970-01-01T00:00:00.000Z';

/** The instant of a time, or NaN. */
const instant = (time: string | null | undefined) => (time ? Date.parse(time) : NaN);

/** How a record is named to the user: a node's label, a screen's or subview's name. */
function nameOf(document: DiagramDocument, conflict: MergeConflict): string | null {
	const list = (document[conflict.collection] ?? []) as {
		id: string;
		name?: unknown;
		data?: { label?: unknown };
	}[];
	const record = list.find((r) => r.id === conflict.id);
	const name = record?.data?.label ?? record?.name;
	return typeof name === 'string' && name.trim() !== '' ? name : null;
}

/** The toast of a merge whose two sides disagreed somewhere; null when they did not. */
export function conflictMessage(
	conflicts: readonly MergeConflict[],
	document: DiagramDocument
): string | null {
	if (conflicts.length === 0) return null;
	const kept = conflicts.filter((c) => c.reason !== 'changed-elsewhere');
	const deleted = conflicts.length - kept.length;
	const parts = ['Changes made elsewhere were merged into this diagram.'];
	if (kept.length) {
		const names = kept.map((c) => nameOf(document, c)).filter((n): n is string => n !== null);
		const shown = names.slice(0, 3).map((n) => `"${n}"`);
		const rest = kept.length - shown.length;
		const list = shown.length
			? `${shown.join(', ')}${rest ? ` and ${rest} more` : ''}`
			: `${kept.length} item${kept.length === 1 ? '' : 's'}`;
		parts.push(`Where both changed the same item, your version was kept: ${list}.`);
	}
	if (deleted) {
		parts.push(
			`${deleted} item${deleted === 1 ? '' : 's'} you deleted stay${deleted === 1 ? 's' : ''} deleted though changed elsewhere.`
		);
	}
	return parts.join(' ');
}

export function serverSaver(page: MergingPage, options: ServerSaveOptions): ServerSaver {
	const { memory, projects } = options;

	/**
	 * The records the user changed since the agreed version ("nodes:a" ...), each with the
	 * number of its latest change; 0 for the hidden kinds when the user left them alone.
	 */
	let userChanges = 0;
	const touched = new Map<string, number>();
	let hiddenTouched = 0;
	const key = (collection: Collection, id: string) => `${collection}:${id}`;

	/** The server now holds the user's changes up to `upTo`: they are part of the agreed version. */
	function settle(upTo: number): void {
		for (const [record, at] of touched) if (at <= upTo) touched.delete(record);
		if (hiddenTouched <= upTo) hiddenTouched = 0;
	}

	/**
	 * The base the merge starts from: the agreed version for what the user changed since, and
	 * the page's own version for the rest (outside changes it took count as agreed).
	 */
	function baseFor(agreedDocument: DiagramDocument, mine: DiagramDocument): DiagramDocument {
		const base: DiagramDocument = { ...agreedDocument };
		for (const [collection] of PATCH_COLLECTIONS) {
			const records: Identified[] = [];
			for (const record of (agreedDocument[collection] ?? []) as Identified[]) {
				if (touched.has(key(collection, record.id))) records.push(record);
			}
			for (const record of (mine[collection] ?? []) as Identified[]) {
				if (!touched.has(key(collection, record.id))) records.push(record);
			}
			(base as Record<Collection, Identified[]>)[collection] = records;
		}
		base.hiddenNodeTypes = hiddenTouched ? agreedDocument.hiddenNodeTypes : mine.hiddenNodeTypes;
		return base;
	}

	/** The stored version the page agrees with, when it is one of this project. */
	const agreed = (projectId: string) =>
		memory.serverProjectId === projectId && memory.serverTime !== null
			? (memory.serverDocument ?? null)
			: null;

	function remember(projectId: string, updatedAt: string, document: DiagramDocument): void {
		memory.serverProjectId = projectId;
		memory.serverTime = updatedAt;
		memory.serverDocument = document;
	}

	function merge(project: OpenedProject): void {
		if (page.currentProjectId !== project.id) return;
		const theirs = project.canvas_state;
		const mine = page.document;
		const agreedDocument = agreed(project.id);
		// Without a version in common nothing counts as deleted: both sides' records stay.
		const base = agreedDocument ? baseFor(agreedDocument, mine) : EMPTY;
		const result = page.engine().mergeConcurrent(base, mine, theirs);
		page.change(result.patch, { origin: 'outside' });
		// The user's changes that the merge kept stay theirs to keep against the next version.
		remember(project.id, project.updated_at, theirs);
		const message = conflictMessage(result.conflicts, page.document);
		if (message) options.warning(message);
	}

	return {
		async save(projectId, body) {
			let merged = false;
			const closed = () => page.currentProjectId !== projectId;
			for (let attempt = 1; ; attempt++) {
				if (closed()) throw new Error(CLOSED_WHILE_SAVING);
				try {
					// Without a version in common the stored one comes back as a conflict and is
					// merged in before it is written over.
					const expected = agreed(projectId) === null ? NO_VERSION_SEEN : memory.serverTime;
					const write = body();
					const sent = userChanges;
					const record = await projects.updateProject(projectId, {
						...write,
						expected_updated_at: expected ?? NO_VERSION_SEEN
					});
					const stored = record.canvas_state as DiagramDocument | undefined;
					if (!closed() && typeof record.updated_at === 'string' && stored) {
						remember(projectId, record.updated_at, stored);
						settle(sent);
					}
					return { record, merged };
				} catch (error) {
					if (!(error instanceof ProjectConflict)) throw error;
					if (attempt >= SAVE_ATTEMPTS) throw new Error(KEEPS_CHANGING);
					if (closed()) throw new Error(CLOSED_WHILE_SAVING);
					merge({ ...error.project, id: projectId });
					merged = true;
				}
			}
		},
		differs(project) {
			if (agreed(project.id) === null) return true;
			const known = instant(memory.serverTime);
			const stored = instant(project.updated_at);
			if (Number.isNaN(known) || Number.isNaN(stored))
				return project.updated_at !== memory.serverTime;
			return known !== stored;
		},
		merge,
		agree(projectId, updatedAt, document) {
			remember(projectId, updatedAt, document);
			settle(userChanges);
		},
		forget() {
			memory.serverProjectId = null;
			memory.serverDocument = null;
			settle(userChanges);
		},
		userChanged(patch) {
			userChanges++;
			const lists = patch as Record<string, unknown>;
			for (const [collection, suffix] of PATCH_COLLECTIONS) {
				for (const id of (lists[`remove${suffix}`] ?? []) as string[]) {
					touched.set(key(collection, id), userChanges);
				}
				for (const record of (lists[`upsert${suffix}`] ?? []) as Identified[]) {
					touched.set(key(collection, record.id), userChanges);
				}
				for (const { record } of (lists[`restore${suffix}`] ?? []) as { record: Identified }[]) {
					touched.set(key(collection, record.id), userChanges);
				}
			}
			if (patch.hiddenNodeTypes) hiddenTouched = userChanges;
		}
	};
}
