/**
 * Opening and saving diagrams: a project of the local server (or the serving site), the
 * local snapshot, a specification file, a new empty project; the explicit save.
 */
import type { Engine } from '$engine';
import type { DiagramDocument, EditorMode } from '$interfaces/diagram';
import type { ProjectClient } from '../../projects/client';
import { readDiagramFile } from '../files/diagram-files';
import { plain, savedLists, type SaveMemory } from './autosave';
import { contentFingerprint } from './fingerprint';
import type { LayoutCorrection } from './layout-health';
import type { CanvasSnapshot, SnapshotStore } from './snapshot';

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
	stopLive(): void;
	forgetSnapshot(): Promise<void>;
	setSaving(saving: boolean): void;
}

export interface ProjectIOOptions {
	projects: Pick<ProjectClient, 'listProjects' | 'getProject' | 'createProject' | 'updateProject'>;
	snapshots: SnapshotStore;
	desktop: boolean;
	memory: SaveMemory;
	now(): Date;
	replaceAddress(url: URL): void;
	goto(path: AppPath, options?: { replaceState?: boolean; noScroll?: boolean }): void;
	error(message: string): void;
	success(message: string): void;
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
	readonly #page: ProjectPage;
	readonly #options: ProjectIOOptions;

	constructor(page: ProjectPage, options: ProjectIOOptions) {
		this.#page = page;
		this.#options = options;
	}

	/** Opens a project; errors are shown. */
	async load(id: string): Promise<void> {
		try {
			await this.open(id);
		} catch (error) {
			this.#options.error(message(error) || 'Failed to load project');
		}
	}

	/** Opens a project; errors are thrown. */
	async open(id: string): Promise<void> {
		const project = await this.#options.projects.getProject(id);
		// The project client has normalised the document (edges, screens, a legacy background).
		const document = project.canvas_state;
		const nodes = document.nodes ?? [];
		const edges = document.edges ?? [];
		const projectId = project.id ?? id;
		this.#options.memory.serverTime =
			typeof project.updated_at === 'string' ? project.updated_at : null;
		this.#page.closeProjectList();
		this.#page.open(
			{ ...document, nodes, edges },
			{ name: typeof project.name === 'string' ? project.name : UNTITLED_PROJECT, id: projectId }
		);
		const correction = this.#options.checkLayout?.(nodes, edges);
		if (correction) this.#page.correctLayout(correction);
		this.#rewriteAddress(projectId);
		this.#page.startLive(projectId);
	}

	/** The local snapshot, when there is one and the engine reads it. */
	async restoreSnapshot(): Promise<void> {
		let snapshot: CanvasSnapshot | undefined;
		let document: DiagramDocument;
		try {
			snapshot = await this.#options.snapshots.read();
			if (!snapshot) return;
			document = this.#page.engine().normaliseDocument({
				...snapshot,
				nodes: Array.isArray(snapshot.nodes) ? snapshot.nodes : [],
				edges: Array.isArray(snapshot.edges) ? snapshot.edges : []
			});
		} catch (error) {
			console.error('[Pelorant] Load failed:', error);
			return;
		}
		const name = typeof snapshot.projectName === 'string' ? snapshot.projectName : UNTITLED_PROJECT;
		const id = typeof snapshot.currentProjectId === 'string' ? snapshot.currentProjectId : null;
		// Hidden kinds count as none here: a diagram with hidden kinds is written once more.
		this.#options.memory.lastFingerprint = contentFingerprint({
			...savedLists(document),
			hiddenNodeTypes: undefined,
			projectName: name
		});
		if (snapshot.editorMode === 'strict' || snapshot.editorMode === 'design') {
			this.#page.setEditorMode(snapshot.editorMode, { quiet: true });
		}
		this.#page.open(document, { name, id });
		if (id !== null) this.#page.startLive(id);
	}

	/** The explicit save: update the open project, or adopt one of the same name, or create one. */
	async save(): Promise<void> {
		this.#page.setSaving(true);
		try {
			const name = this.#page.projectName;
			const content = plain(savedLists(this.#page.document));
			const { projects } = this.#options;
			let id = this.#page.currentProjectId;
			if (id === null) {
				let namesake: { id: string } | undefined;
				try {
					namesake = (await projects.listProjects()).find((project) => project.name === name);
				} catch {
					namesake = undefined;
				}
				if (namesake) {
					id = namesake.id;
					this.#page.adopt(id);
					await projects.updateProject(id, { name, canvas_state: content });
				} else {
					const created = await projects.createProject(name, content);
					id = created.id;
					this.#page.adopt(id);
				}
			} else {
				await projects.updateProject(id, { name, canvas_state: content });
			}
			this.#options.memory.serverTime = this.#options.now().toISOString();
			this.#options.pushProject?.(id).catch((error: unknown) => {
				console.warn('[Pelorant] Push after save failed:', error);
			});
		} catch (error) {
			this.#options.error(message(error) || 'Failed to save');
		} finally {
			this.#page.setSaving(false);
		}
	}

	/** A new, empty, unsaved project; the snapshot of the last one is removed. */
	newProject(): void {
		this.#page.stopLive();
		this.#page.closeProjectList();
		this.#page.open({}, { name: UNTITLED_PROJECT, id: null });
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
		this.#page.stopLive();
		const { document } = imported;
		this.#page.open(
			{ nodes: document.nodes, edges: document.edges, screens: document.screens ?? [] },
			{ name: imported.projectName, id: null }
		);
		this.#page.layOutOpened();
		this.#forgetAddress();
		this.#options.success(imported.message);
	}

	backToProjects(): void {
		this.#page.stopLive();
		this.#options.goto(this.#options.desktop ? '/' : '/projects');
	}

	#rewriteAddress(projectId: string): void {
		if (typeof location === 'undefined') return;
		const url = new URL(location.href);
		if (url.searchParams.get('project') === projectId) return;
		url.searchParams.set('project', projectId);
		this.#options.replaceAddress(url);
	}

	/** The address names no project any more (an imported diagram is not saved yet). */
	#forgetAddress(): void {
		if (typeof location === 'undefined') return;
		const url = new URL(location.href);
		if (!url.searchParams.has('project')) return;
		url.searchParams.delete('project');
		this.#options.replaceAddress(url);
	}
}
