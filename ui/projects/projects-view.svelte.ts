/**
 * The state behind a grid of project cards (the desktop dashboard and the projects page): the
 * list in server order, its loading flag, the delete under way and the pending confirmation.
 * Requests come in as functions answering the raw response, so each view keeps its own
 * handling of failures.
 */
import { apiRequest, paths } from '$interfaces/local-server';
import type { ProjectSummary } from '$interfaces/local-server';
import { timeOfDay } from './dates';

export interface ProjectsSource {
	list(): Promise<Response>;
	remove(id: string): Promise<Response>;
}

/** The projects of the local server (or, with base "", of the serving site). */
export function serverProjectsSource(base?: string): ProjectsSource {
	const at = base === undefined ? {} : { base };
	return {
		list: () => apiRequest(paths.projects, at),
		remove: (id) => apiRequest(paths.project(id), { method: 'DELETE', ...at })
	};
}

export interface Confirmation {
	title: string;
	message: string;
	confirmLabel: string;
	confirmVariant: 'default' | 'danger';
	onConfirm: () => void;
}

/** How a failed delete is reported (the projects page stays silent). */
export interface DeleteFailureReport {
	/** The server refused: its status, status text and body text. */
	refused(name: string, status: number, statusText: string, body: string): void;
	/** The request could not be made. */
	failed(name: string, error: unknown): void;
}

export class ProjectsView {
	projects = $state.raw<ProjectSummary[]>([]);
	loading = $state(true);
	deletingId = $state<string | null>(null);
	confirmation = $state.raw<Confirmation | null>(null);
	/** Local time of day of the last finished load. */
	lastLoaded = $state<string | null>(null);

	#source: ProjectsSource;
	#report: DeleteFailureReport | undefined;
	#loads = 0;

	constructor(source: ProjectsSource, report?: DeleteFailureReport) {
		this.#source = source;
		this.#report = report;
	}

	/** Reads the list; any failure keeps the list as it was. */
	async load(): Promise<void> {
		const load = ++this.#loads;
		this.loading = true;
		let next: ProjectSummary[] | undefined;
		try {
			const response = await this.#source.list();
			if (response.ok) {
				const body: unknown = await response.json();
				if (Array.isArray(body)) next = body as ProjectSummary[];
			}
		} catch {
			// A list that cannot be read leaves the grid as it is.
		}
		// Only the latest of overlapping loads decides what is shown.
		if (load !== this.#loads) return;
		if (next) this.projects = next;
		this.loading = false;
		this.lastLoaded = timeOfDay();
	}

	/** Opens a confirmation, replacing any pending one. */
	confirm(confirmation: Omit<Confirmation, 'onConfirm'>, onConfirm: () => void): void {
		this.confirmation = { ...confirmation, onConfirm };
	}

	cancelConfirmation(): void {
		this.confirmation = null;
	}

	/** Asks before deleting `project`; on confirm the delete runs. */
	askDelete(project: { id: string; name: string }, message: string): void {
		this.confirm(
			{ title: 'Delete project', message, confirmLabel: 'Delete', confirmVariant: 'danger' },
			() => {
				this.confirmation = null;
				void this.delete(project.id, project.name);
			}
		);
	}

	async delete(id: string, name: string): Promise<void> {
		this.deletingId = id;
		try {
			const response = await this.#source.remove(id);
			if (response.ok) {
				this.projects = this.projects.filter((project) => project.id !== id);
			} else {
				let body: string;
				try {
					body = await response.text();
				} catch {
					body = 'Could not read error response.';
				}
				this.#report?.refused(name, response.status, response.statusText, body);
			}
		} catch (error) {
			this.#report?.failed(name, error);
		} finally {
			// A later delete that took over keeps its own mark.
			if (this.deletingId === id) this.deletingId = null;
		}
	}
}
