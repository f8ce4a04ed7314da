/**
 * The autosave's write to the local server (inside the desktop host, with a project open).
 * Background work: it never reports failures to the user, only logs, and every failure is
 * swallowed.
 *
 * It never writes over what another program (typically the MCP integration) stored since
 * the page last agreed with the server: such a version is merged into the page first, and
 * the write itself only holds over the version the page knows (see conflicts.ts). Nor does it
 * replace a non-empty diagram with an empty one.
 */
import type { DiagramEdge, DiagramNode, Screen, Subview } from '$interfaces/diagram';
import { ServerError } from '$interfaces/local-server';
import type { OpenedProject, ProjectClient } from '../../projects/client';
import type { ServerSaver } from './conflicts';

export interface ServerAutosaveContent {
	nodes: readonly DiagramNode[];
	edges: readonly DiagramEdge[];
	screens: readonly Screen[];
	subviews: readonly Subview[];
	projectName: string;
}

export interface ServerAutosaveRequest {
	projectId: string;
	/** What is written: the page's content as it is at each try. */
	content(): ServerAutosaveContent;
	projects: Pick<ProjectClient, 'getProject'>;
	saver: ServerSaver;
}

export type ServerAutosaveOutcome =
	| { written: true; updatedAt: string | null; merged: boolean }
	| { written: false; reason: 'would-empty' | 'failed' };

export const NEWER_ON_SERVER =
	'[Pelorant] Desktop-server has newer data (possibly from MCP) — merging it before auto-save';

export async function serverAutosave(
	request: ServerAutosaveRequest
): Promise<ServerAutosaveOutcome> {
	const { projectId, content, projects, saver } = request;
	try {
		let stored: OpenedProject | null = null;
		let newer = false;
		try {
			stored = await projects.getProject(projectId);
		} catch (error) {
			// A refusal does not stop the save (the write answers for itself); no answer does.
			if (!(error instanceof ServerError)) throw error;
		}
		if (stored) {
			const count = Array.isArray(stored.canvas_state.nodes) ? stored.canvas_state.nodes.length : 0;
			if (count > 0 && content().nodes.length === 0) {
				console.warn(
					'[Pelorant] Blocking auto-save: SQLite has ' +
						count +
						' nodes but canvas has 0 — refusing to overwrite'
				);
				return { written: false, reason: 'would-empty' };
			}
			if (saver.differs({ ...stored, id: projectId })) {
				console.log(NEWER_ON_SERVER);
				saver.merge({ ...stored, id: projectId });
				newer = true;
			}
		}
		const { record, merged } = await saver.save(projectId, () => {
			const { nodes, edges, screens, subviews, projectName } = content();
			return { name: projectName, canvas_state: { nodes, edges, screens, subviews } };
		});
		return {
			written: true,
			updatedAt: typeof record.updated_at === 'string' ? record.updated_at : null,
			merged: merged || newer
		};
	} catch (error) {
		console.warn('[Pelorant] Desktop-server auto-save failed:', error);
		return { written: false, reason: 'failed' };
	}
}
