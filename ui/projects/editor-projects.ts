/** What the editor's project list reads and deletes through. */
import type { ProjectRecord } from '$interfaces/local-server';
import { isDesktop } from '$interfaces/runtime';
import { deleteProject, listProjects } from './projects';
import { syncAll } from '../sync';

export interface ProjectListSource {
	/** Runs before every listing (inside the desktop host: a full sync); failures are logged. */
	prepare?: () => Promise<void>;
	list(): Promise<ProjectRecord[]>;
	remove(id: string): Promise<void>;
}

/** The app's source: a sync first inside the desktop host, then the project client. */
export function editorProjectSource(): ProjectListSource {
	return {
		prepare: isDesktop() ? syncAll : undefined,
		list: listProjects,
		remove: deleteProject
	};
}
