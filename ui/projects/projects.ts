/**
 * The app's project client: the current mode's API base, diagrams read by the engine.
 */
import { engine } from '$engine/load';
import { createProjectClient } from './client';

export type { OpenedProject, ProjectClient } from './client';

const client = createProjectClient({
	read: (document) => engine().readDocument(document)
});

export const { listProjects, getProject, createProject, updateProject, deleteProject } = client;
