/**
 * The edge panel's commands: save, reverse and delete change the diagram at once, then tell
 * the local server about that one edge, so other programs on the same project see it before
 * the next save. The server's answered time becomes the page's last-known server time; a
 * failed request leaves the local change for the autosave to carry.
 */
import { apiRequest, paths } from '$interfaces/local-server';
import type { DiagramEdge, DiagramNode, DocumentPatch } from '$interfaces/diagram';
import {
	reversedEdge,
	savedEdge,
	touchesTransform,
	type EdgeChangeBody,
	type EdgeForm
} from '../edge-panel/edge-form';

export interface EdgeCommandsPage {
	readonly nodes: readonly DiagramNode[];
	readonly edges: readonly DiagramEdge[];
	readonly currentProjectId: string | null;
	change(patch: DocumentPatch): void;
	/** Clears the edge selection (the panel closes). */
	selectEdge(id: null): void;
}

export interface EdgeCommandsOptions {
	/** Prefix of the local server's paths. */
	apiBase: () => string;
	serverTime(time: string): void;
	error(message: string): void;
}

export interface EdgeCommands {
	save(edgeId: string, form: EdgeForm): Promise<void>;
	reverse(edgeId: string): Promise<void>;
	remove(edgeId: string): Promise<void>;
}

export const SAVE_EDGE_FAILED =
	'Failed to save changes to the cloud. Your changes are saved locally and will sync on next project save.';
export const REVERSE_EDGE_FAILED = 'Failed to save reversed edge to the cloud.';
export const DELETE_EDGE_FAILED = 'Failed to delete edge from the cloud.';

const edgePath = (projectId: string, edgeId: string) =>
	`${paths.project(projectId)}/edges/${encodeURIComponent(edgeId)}`;

export function edgeCommands(page: EdgeCommandsPage, options: EdgeCommandsOptions): EdgeCommands {
	const find = (id: string) => page.edges.find((edge) => edge.id === id);

	/** Takes the answered time of a successful request as the last-known server time. */
	async function answered(response: Response): Promise<void> {
		if (!response.ok) return;
		try {
			const answer = (await response.json()) as { updated_at?: unknown };
			if (typeof answer?.updated_at === 'string') options.serverTime(answer.updated_at);
		} catch {
			// An answer without a time moves nothing.
		}
	}

	async function send(
		projectId: string,
		edgeId: string,
		method: 'PATCH' | 'DELETE',
		body?: EdgeChangeBody
	): Promise<Response> {
		return apiRequest(edgePath(projectId, edgeId), { method, body, base: options.apiBase() });
	}

	return {
		async save(edgeId, form) {
			const edge = find(edgeId);
			if (!edge) return;
			const change = savedEdge(edge, form, touchesTransform(edge, page.nodes));
			page.change({ upsertEdges: [change.edge] });
			page.selectEdge(null);
			const projectId = page.currentProjectId;
			if (projectId === null) return;
			try {
				const response = await send(projectId, edgeId, 'PATCH', change.body);
				if (!response.ok) throw new Error(`Server returned ${response.status}`);
				await answered(response);
			} catch (error) {
				console.error('Failed to persist edge update:', error);
				options.error(SAVE_EDGE_FAILED);
			}
		},

		async reverse(edgeId) {
			const edge = find(edgeId);
			if (!edge) return;
			const change = reversedEdge(edge);
			page.change({ upsertEdges: [change.edge] });
			page.selectEdge(null);
			const projectId = page.currentProjectId;
			if (projectId === null) return;
			try {
				await answered(await send(projectId, edgeId, 'PATCH', change.body));
			} catch (error) {
				console.error('Failed to persist edge reverse:', error);
				options.error(REVERSE_EDGE_FAILED);
			}
		},

		async remove(edgeId) {
			if (!find(edgeId)) return;
			page.change({ removeEdges: [edgeId] });
			page.selectEdge(null);
			const projectId = page.currentProjectId;
			if (projectId === null) return;
			try {
				await answered(await send(projectId, edgeId, 'DELETE'));
			} catch (error) {
				console.error('Failed to delete edge:', error);
				options.error(DELETE_EDGE_FAILED);
			}
		}
	};
}
