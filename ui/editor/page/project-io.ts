/**
 * Opening and saving diagrams: a project of the local server (or the serving site), the
 * local snapshot, a specification file, a new empty project; the explicit save.
 */
import type { Engine } from '$engine';
import type { DiagramDocument, EditorMode } from '$interfaces/diagram';
import type { ProjectClient } from '../../projects/client';
import { readDiagramFile } from '../files/diagram-files';
import { plain, savedLists, writtenLists, type SaveMemory } from './autosave';
import { NEW_PROJECT_PARAMETER } from '$frame/addresses';
import { contentFingerprint, holdsUnsavedWork } from './fingerprint';
import type { ServerSaver } from './conflicts';
import type { LayoutCorrection } from './layout-health';
import type { PendingConfirmation } from './diagram-files.svelte';
import { damageNotice, type SetAsideRecords } from './set-aside';
import type { CanvasSnapshot, SnapshotStore } from './snapshot';
import type { SetAsideRecord } from '$engine/engine';

export const UNTITLED_PROJECT = 'Untitled Project';

/** The pages the editor leaves for (or reopens itself at). */
export type AppPath = '/' | '/editor' | '/projects';

/** What project I/O needs of the page. */
export interface ProjectPage {
	readonly document: DiagramDocument;
	readonly projectName: string;
	readonly currentProjectId: string | null;
	engine(): Engine;
	/** Shows another diagram: session, history and engine start afresh; the view fits it. */
	open(document: Partial<DiagramDocument>, project: { name: string; id: string | null }): void;
	/** The open diagram now belongs to this project (a saved field changed). */
	adopt(id: string): void;
	setEditorMode(mode: EditorMode, options: { quiet: true }): void;
	/** Lays the diagram out afresh, as part of opening it (no undo step). */
	layOutOpened(): void;
	/** Corrects the opened diagram's layout: a layout step the undo takes back. */
	correctLayout(correction: LayoutCorrection): void;
	closeProjectList(): void;
	startLive(projectId: string): void;
	/** Lists the decision trees of a project loaded from the server. */
	loadTrees(projectId: string): void;
	stopLive(): void;
	forgetSnapshot(): Promise<void>;
	setSaving(saving: boolean): void;
	confirm(confirmation: PendingConfirmation): void;
}

/** The snapshot as the page start reads it. */
export interface WorkingCopy {
	document: DiagramDocument;
	name: string;
	projectId: string | null;
	savedFingerprint: string | null;
	editorMode: unknown;
	/** Replacing it would lose work that is in no project. */
	unsaved: boolean;
	/** How many records reading mended. */
	repaired: number;
	/** The records reading set aside: written back with the diagram. */
	setAside: SetAsideRecord[];
}

export interface ProjectIOOptions {
	projects: Pick<ProjectClient, 'listProjects' | 'getProject' | 'createProject' | 'updateProject'>;
	/** Writes of the open project that merge newer stored versions in first. */
	saver: Pick<ServerSaver, 'save' | 'agree' | 'forget'>;
	snapshots: SnapshotStore;
	desktop: boolean;
	memory: SaveMemory;
	now(): Date;
	replaceAddress(url: URL): void;
	goto(path: AppPath, options?: { replaceState?: boolean; noScroll?: boolean }): void;
	error(message: string): void;
	success(message: string): void;
	warning(message: string): void;
	/** Records of the open diagram that reading set aside. */
	setAside: SetAsideRecords;
	/** The after-save push of one project to the cloud. */
	pushProject?(projectId: string): Promise<void>;
	/** The layout health check of opened projects: may return corrected nodes. */
	checkLayout?: (
		nodes: DiagramDocument['nodes'],
		edges: DiagramDocument['edges']
	) => LayoutCorrection | null;
}

function message(error: unknown): string {
	return error instanceof Error ? error.message : typeof error === 'string' ? error : '';
}

export class ProjectIO {
	/** Fingerprint of the content as last stored in the open project; null when unknown or none. */
	savedFingerprint: string | null = null;
	/** The damage last reported for an opened project, so that a reload does not repeat it. */
	#damageShown: string | null = null;
	readonly #page: ProjectPage;
	readonly #options: ProjectIOOptions;

	constructor(page: ProjectPage, options: ProjectIOOptions) {
		this.#page = page;
		this.#options = options;
	}

	/** The saved content of the open diagram, for its fingerprint. */
	#saveable() {
		return { ...savedLists(this.#page.document), projectName: this.#page.projectName };
	}

	/** Whether replacing the open diagram now would lose work that is in no project. */
	hasUnsavedWork(): boolean {
		return holdsUnsavedWork(this.#saveable(), this.#page.currentProjectId, this.savedFingerprint);
	}

	/**
	 * Runs `replace`, which replaces the open diagram, at once when that loses nothing;
	 * otherwise asks first. Save stores the diagram and goes on once it is stored; Discard
	 * goes on without saving; Cancel keeps the diagram (and runs `onCancel`).
	 */
	async beforeDiscarding(
		replace: () => void | Promise<void>,
		onCancel?: () => void
	): Promise<void> {
		if (!this.hasUnsavedWork()) {
			await replace();
			return;
		}
		this.#page.confirm({
			title: 'Discard unsaved changes?',
			message: `"${this.#page.projectName}" has changes that are not saved in a project. Save them first?`,
			confirmLabel: 'Save',
			confirmVariant: 'default',
			onConfirm: () => {
				void this.save().then((saved) => (saved ? replace() : undefined));
			},
			alternate: { label: 'Discard', variant: 'danger', onChoose: () => void replace() },
			onCancel
		});
	}

	/**
	 * Opens a project, after asking when the open diagram holds unsaved work; errors are
	 * shown.
	 */
	async load(id: string): Promise<void> {
		await this.beforeDiscarding(async () => {
			try {
				await this.open(id);
			} catch (error) {
				this.#options.error(message(error) || 'Failed to load project');
			}
		});
	}

	/** Opens a project; errors are thrown. */
	async open(id: string): Promise<void> {
		const project = await this.#options.projects.getProject(id);
		// The project client has read the document: normalised (edges, screens, a legacy
		// background), damaged records mended or set aside.
		const document = project.canvas_state;
		const nodes = document.nodes ?? [];
		const edges = document.edges ?? [];
		const projectId = project.id ?? id;
		if (typeof project.updated_at === 'string') {
			this.#options.saver.agree(projectId, project.updated_at, document);
		} else {
			this.#options.memory.serverTime = null;
			this.#options.saver.forget();
		}
		const setAside = project.reading?.setAside ?? [];
		this.#options.setAside.keep(setAside);
		this.#page.closeProjectList();
		this.#page.open(
			{ ...document, nodes, edges },
			{ name: typeof project.name === 'string' ? project.name : UNTITLED_PROJECT, id: projectId }
		);
		const correction = this.#options.checkLayout?.(nodes, edges);
		if (correction) this.#page.correctLayout(correction);
		// What the project holds now (a corrected layout counts as loaded).
		this.savedFingerprint = contentFingerprint(this.#saveable());
		this.#showAddress(projectId);
		const repaired = project.reading?.repaired ?? 0;
		const shown = `${projectId}:${repaired}:${setAside.length}`;
		// A reload of the same damaged project (an outside change) does not warn again.
		if (shown !== this.#damageShown) this.#warnDamage(repaired, setAside.length);
		this.#damageShown = shown;
		this.#page.startLive(projectId);
		this.#page.loadTrees(projectId);
	}

	#warnDamage(repaired: number, setAside: number): void {
		const notice = damageNotice(repaired, setAside);
		if (notice === null) return;
		console.warn('[Pelorant]', notice);
		this.#options.warning(notice);
	}

	/**
	 * The snapshot, read like a stored project; undefined when there is none or it cannot be
	 * read. One that was read but cannot be understood is kept under a key of its own (the
	 * user is told where), so that the empty canvas shown instead is never saved over it.
	 */
	async readSnapshot(): Promise<WorkingCopy | undefined> {
		let snapshot: CanvasSnapshot | undefined;
		try {
			snapshot = await this.#options.snapshots.read();
		} catch (error) {
			console.error('[Pelorant] Load failed:', error);
			return undefined;
		}
		if (snapshot === undefined || snapshot === null) return undefined;
		let reading;
		try {
			reading = this.#page.engine().readDocument(snapshot);
		} catch (error) {
			console.error('[Pelorant] Load failed:', error);
			await this.#keepAside(snapshot, message(error));
			return undefined;
		}
		const { document, repaired, setAside } = reading;
		const name = typeof snapshot.projectName === 'string' ? snapshot.projectName : UNTITLED_PROJECT;
		const projectId =
			typeof snapshot.currentProjectId === 'string' ? snapshot.currentProjectId : null;
		const savedFingerprint =
			typeof snapshot.savedFingerprint === 'string' ? snapshot.savedFingerprint : null;
		return {
			document,
			name,
			projectId,
			savedFingerprint,
			editorMode: snapshot.editorMode,
			unsaved: holdsUnsavedWork(
				{ ...savedLists(document), projectName: name },
				projectId,
				savedFingerprint
			),
			repaired,
			setAside
		};
	}

	async #keepAside(snapshot: unknown, why: string): Promise<void> {
		try {
			const key = await this.#options.snapshots.keepAside(snapshot, this.#options.now());
			this.#options.warning(
				`The working copy could not be read (${why}). It was kept as "${key}"; an empty canvas was opened instead.`
			);
		} catch (error) {
			console.error('[Pelorant] Keeping the unreadable working copy failed:', error);
			this.#options.warning(`The working copy could not be read (${why}).`);
		}
	}

	/** Shows the working copy read from the snapshot. */
	showSnapshot(working: WorkingCopy): void {
		const { document, name, projectId } = working;
		// Hidden kinds count as none here: a diagram with hidden kinds is written once more.
		this.#options.memory.lastFingerprint = contentFingerprint({
			...savedLists(document),
			hiddenNodeTypes: [],
			projectName: name
		});
		if (working.editorMode === 'strict' || working.editorMode === 'design') {
			this.#page.setEditorMode(working.editorMode, { quiet: true });
		}
		this.#options.setAside.keep(working.setAside);
		this.#page.open(document, { name, id: projectId });
		// Which stored version this copy was made from is not known.
		this.#options.saver.forget();
		this.#warnDamage(working.repaired, working.setAside.length);
		this.savedFingerprint = working.savedFingerprint;
		if (projectId !== null) this.#page.startLive(projectId);
	}

	/**
	 * Page start: the project in the address, else the working copy. With `new` in the
	 * address a new project follows. Unsaved work in the snapshot is never replaced unasked:
	 * it is shown, and the page asks before the project in the address or the new project
	 * replaces it. `ready` runs once something is shown, before any question.
	 */
	async start(address: URL, hooks: { loading(on: boolean): void; left(): boolean; ready(): void }) {
		const projectId = address.searchParams.get('project');
		const fresh = projectId === null && address.searchParams.has(NEW_PROJECT_PARAMETER);
		const working = await this.readSnapshot();
		if (hooks.left()) return;
		const ask = working?.unsaved === true && (projectId !== null || fresh);
		let loaded = false;
		if (projectId && !ask) {
			hooks.loading(true);
			try {
				await this.open(projectId);
				loaded = true;
			} catch (error) {
				console.error('Failed to load project from URL:', error);
			} finally {
				hooks.loading(false);
			}
			if (hooks.left()) return;
		}
		if (!loaded && working) this.showSnapshot(working);
		hooks.ready();
		if (ask) {
			const replace = projectId ? () => this.open(projectId) : () => this.#newProject();
			// Cancel keeps the working copy: the address names what is shown.
			await this.beforeDiscarding(replace, () => this.#showAddress(this.#page.currentProjectId));
		} else if (fresh) {
			this.#newProject();
		}
	}

	/**
	 * The explicit save: update the open project, or adopt one of the same name, or create
	 * one. Answers whether the diagram is now stored in a project.
	 */
	async save(): Promise<boolean> {
		this.#page.setSaving(true);
		try {
			let saved = this.#saveable();
			const name = this.#page.projectName;
			const lists = plain(savedLists(this.#page.document));
			// Records reading set aside are written back with the diagram.
			const content = this.#options.setAside.restore(lists);
			const { projects, saver } = this.#options;
			let id = this.#page.currentProjectId;
			if (id === null) {
				let namesake: { id: string } | undefined;
				try {
					namesake = (await projects.listProjects()).find((project) => project.name === name);
				} catch {
					namesake = undefined;
				}
				if (namesake) {
					// The diagram takes the namesake's place, as it stands.
					id = namesake.id;
					this.#page.adopt(id);
					const record = await projects.updateProject(id, { name, canvas_state: content });
					saver.agree(id, record.updated_at, record.canvas_state as DiagramDocument);
				} else {
					const created = await projects.createProject(name, content);
					id = created.id;
					this.#page.adopt(id);
					saver.agree(id, created.updated_at, lists);
				}
			} else {
				// Never over a version stored meanwhile: that one is merged in first.
				await saver.save(id, () => {
					saved = this.#saveable();
					return {
						name: saved.projectName,
						canvas_state: writtenLists(this.#page.document, this.#options.setAside)
					};
				});
			}
			if (this.#page.currentProjectId === id) this.savedFingerprint = contentFingerprint(saved);
			this.#options.pushProject?.(id).catch((error: unknown) => {
				console.warn('[Pelorant] Push after save failed:', error);
			});
			return true;
		} catch (error) {
			this.#options.error(message(error) || 'Failed to save');
			return false;
		} finally {
			this.#page.setSaving(false);
		}
	}

	/**
	 * A new, empty, unsaved project, after asking when the open diagram holds unsaved work;
	 * the snapshot of the last one is removed.
	 */
	newProject(): void {
		void this.beforeDiscarding(() => this.#newProject());
	}

	#newProject(): void {
		this.#page.stopLive();
		this.#options.saver.forget();
		this.#page.closeProjectList();
		this.#options.setAside.keep([]);
		this.#page.open({}, { name: UNTITLED_PROJECT, id: null });
		this.savedFingerprint = null;
		this.#page.forgetSnapshot().then(
			() => console.log('[Pelorant] State cleared'),
			(error: unknown) => console.error('[Pelorant] Clearing the snapshot failed:', error)
		);
		this.#options.goto('/editor', { replaceState: true, noScroll: true });
	}

	/**
	 * Replaces the open diagram by a specification file's, as a new unsaved project, laid out
	 * afresh. A refused file changes nothing and shows why.
	 */
	async importDiagram(file: File): Promise<void> {
		let imported;
		try {
			imported = await readDiagramFile(this.#page.engine(), file);
		} catch (error) {
			this.#options.error(message(error) || 'Failed to read file.');
			return;
		}
		const diagram = imported;
		await this.beforeDiscarding(() => {
			this.#page.stopLive();
			this.#options.saver.forget();
			const { document } = diagram;
			this.#options.setAside.keep([]);
			this.#page.open(
				{ nodes: document.nodes, edges: document.edges, screens: document.screens ?? [] },
				{ name: diagram.projectName, id: null }
			);
			this.savedFingerprint = null;
			this.#page.layOutOpened();
			// The address names no project any more (an imported diagram is not saved yet).
			this.#showAddress(null);
			this.#options.success(diagram.message);
		});
	}

	backToProjects(): void {
		this.#page.stopLive();
		this.#options.goto(this.#options.desktop ? '/' : '/projects');
	}

	/**
	 * Rewrites the page's address to name `projectId` (or no project), without the request
	 * for a new project.
	 */
	#showAddress(projectId: string | null): void {
		if (typeof location === 'undefined') return;
		const url = new URL(location.href);
		const before = url.href;
		url.searchParams.delete(NEW_PROJECT_PARAMETER);
		if (projectId === null) url.searchParams.delete('project');
		else url.searchParams.set('project', projectId);
		if (url.href !== before) this.#options.replaceAddress(url);
	}
}
