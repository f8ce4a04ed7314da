/**
 * The autosave: 3 s after the last change, the open diagram goes to the local snapshot and,
 * inside the desktop host with a project open, to the local server.
 */
import type { DiagramDocument, EditorMode } from '$interfaces/diagram';
import { contentFingerprint } from './fingerprint';
import type { ProjectClient } from '../../projects/client';
import type { ServerSaver } from './conflicts';
import { serverAutosave, type ServerAutosaveContent } from './server-autosave';
import type { SetAsideRecords } from './set-aside';
import type { CanvasSnapshot, SnapshotStore } from './snapshot';

export const AUTOSAVE_DELAY_MS = 3000;

/**
 * What the page remembers across visits (module-wide): the fingerprint of the content last
 * written by the autosave, and the last time the page knowingly synchronised with the local
 * server. With the project and its stored document at that agreement (the base a merge of
 * newer stored versions starts from), when known.
 */
export interface SaveMemory {
	lastFingerprint: string;
	serverTime: string | null;
	serverProjectId?: string | null;
	serverDocument?: DiagramDocument | null;
}

export const saveMemory: SaveMemory = {
	lastFingerprint: '',
	serverTime: null,
	serverProjectId: null,
	serverDocument: null
};

/** What the autosave reads of the page. */
export interface AutosaveSource {
	readonly document: DiagramDocument;
	readonly projectName: string;
	readonly editorMode: EditorMode;
	readonly currentProjectId: string | null;
	/** Fingerprint of the content as last stored in the open project; null when unknown. */
	savedFingerprint: string | null;
}

export interface AutosaveOptions {
	snapshots: SnapshotStore;
	desktop: boolean;
	/** The local server's projects (inside the desktop host). */
	projects: Pick<ProjectClient, 'getProject'>;
	/** Conditional writes that merge newer stored versions in first. */
	saver: ServerSaver;
	memory: SaveMemory;
	now(): Date;
	/** Records of the open diagram that reading set aside: written back with it. */
	setAside?: Pick<SetAsideRecords, 'restore'>;
}

export interface AutosaveController {
	/** A saved field changed: write after the delay (restarted by each change). */
	schedule(): void;
	/** True while a write is scheduled. */
	readonly pending: boolean;
	/** The write itself (normally run by the timer). */
	run(): Promise<void>;
	/** The snapshot is gone (a new project): the next write is never skipped. */
	forget(): Promise<void>;
	destroy(): void;
}

/** A deep copy that is plain JSON (reactive proxies and undefined fields do not survive). */
export function plain<T>(value: T): T {
	return JSON.parse(JSON.stringify(value)) as T;
}

/** The saved lists of a document, always all five. */
export function savedLists(document: DiagramDocument) {
	return {
		nodes: document.nodes,
		edges: document.edges,
		screens: document.screens ?? [],
		subviews: document.subviews ?? [],
		hiddenNodeTypes: document.hiddenNodeTypes ?? []
	};
}

/**
 * The lists of `document` as they are written (snapshot, local server, explicit save): plain
 * copies, with the records reading set aside back in their places.
 */
export function writtenLists(
	document: DiagramDocument,
	setAside?: Pick<SetAsideRecords, 'restore'>
) {
	const lists = plain(savedLists(document));
	return setAside?.restore(lists) ?? lists;
}

export function autosaveController(
	page: AutosaveSource,
	options: AutosaveOptions
): AutosaveController {
	let timer: ReturnType<typeof setTimeout> | undefined;
	const { memory } = options;

	async function run(): Promise<void> {
		const lists = savedLists(page.document);
		const projectName = page.projectName;
		const fingerprint = contentFingerprint({ ...lists, projectName });
		if (fingerprint === memory.lastFingerprint) return;
		const projectId = page.currentProjectId;
		const snapshot: CanvasSnapshot = {
			...writtenLists(page.document, options.setAside),
			projectName,
			editorMode: page.editorMode,
			currentProjectId: projectId,
			lastSaved: options.now().toISOString(),
			savedFingerprint: page.savedFingerprint
		};
		try {
			await options.snapshots.write(snapshot);
		} catch (error) {
			console.error('[Pelorant] Auto-save failed:', error);
			return;
		}
		memory.lastFingerprint = fingerprint;
		console.log('[Pelorant] Auto-saved at', options.now().toLocaleTimeString());

		if (!options.desktop || projectId === null) return;
		// What is written is the page's content at the write: the snapshot's, unless a newer
		// stored version was merged in (or the user went on editing) meanwhile.
		let sent: ServerAutosaveContent & ReturnType<typeof savedLists> = { ...lists, projectName };
		const outcome = await serverAutosave({
			projectId,
			content: () => {
				sent = { ...savedLists(page.document), projectName: page.projectName };
				return { ...writtenLists(page.document, options.setAside), projectName: sent.projectName };
			},
			projects: options.projects,
			saver: options.saver
		});
		if (!outcome.written || page.currentProjectId !== projectId) return;
		const written = contentFingerprint(sent);
		page.savedFingerprint = written;
		if (written !== fingerprint) return;
		// The recovery copy learns that its content is in the project, unless a newer one
		// was written meanwhile.
		if (snapshot.savedFingerprint === fingerprint || memory.lastFingerprint !== fingerprint) return;
		try {
			await options.snapshots.write({ ...snapshot, savedFingerprint: fingerprint });
		} catch (error) {
			console.error('[Pelorant] Auto-save failed:', error);
		}
	}

	return {
		schedule() {
			clearTimeout(timer);
			timer = setTimeout(() => {
				timer = undefined;
				void run();
			}, AUTOSAVE_DELAY_MS);
		},
		get pending() {
			return timer !== undefined;
		},
		run,
		async forget() {
			await options.snapshots.remove();
			memory.lastFingerprint = '';
		},
		// A scheduled write still runs after the page is left: nothing typed is lost.
		destroy() {}
	};
}
