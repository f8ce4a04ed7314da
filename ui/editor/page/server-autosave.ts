/**
 * The autosave's write to the local server (inside the desktop host, with a project open).
 * Background work: it never reports to the user, only logs, and every failure is swallowed.
 *
 * Two guards keep it from destroying work: it does not write when the server holds a newer
 * version than the page last knew of (another program, typically the MCP integration,
 * changed the project), nor when it would replace a non-empty diagram with an empty one.
 */
import type { DiagramEdge, DiagramNode, Screen, Subview } from '$interfaces/diagram';
import { apiRequest, paths, type ProjectRecord } from '$interfaces/local-server';
import { parseCanvasState } from '../../projects/client';

export interface ServerAutosaveContent {
	nodes: readonly DiagramNode[];
	edges: readonly DiagramEdge[];
	screens: readonly Screen[];
	subviews: readonly Subview[];
	projectName: string;
}

export interface ServerAutosaveRequest {
	/** The local server. */
	base: string;
	projectId: string;
	content: ServerAutosaveContent;
	/** The last time this page knowingly synchronised with the server (ISO), or null. */
	knownServerTime: string | null;
}

export type ServerAutosaveOutcome =
	| { written: true; updatedAt: string | null }
	| { written: false; reason: 'newer-on-server' | 'would-empty' | 'failed' };

function later(a: string, b: string): boolean {
	const ta = Date.parse(a);
	const tb = Date.parse(b);
	if (Number.isNaN(ta) || Number.isNaN(tb)) return a > b;
	return ta > tb;
}

function storedNodeCount(canvasState: unknown): number {
	try {
		const nodes = parseCanvasState(canvasState).nodes;
		return Array.isArray(nodes) ? nodes.length : 0;
	} catch {
		return 0;
	}
}

export async function serverAutosave(
	request: ServerAutosaveRequest
): Promise<ServerAutosaveOutcome> {
	const { base, projectId, content, knownServerTime } = request;
	try {
		const current = await apiRequest(paths.project(projectId), { base });
		if (current.ok) {
			const record = (await current.json()) as Partial<ProjectRecord> | null;
			const updatedAt = typeof record?.updated_at === 'string' ? record.updated_at : null;
			if (knownServerTime && updatedAt && later(updatedAt, knownServerTime)) {
				console.log(
					'[Pelorant] Desktop-server has newer data (possibly from MCP) — skipping auto-save to preserve changes'
				);
				return { written: false, reason: 'newer-on-server' };
			}
			const stored = storedNodeCount(record?.canvas_state);
			if (stored > 0 && content.nodes.length === 0) {
				console.warn(
					'[Pelorant] Blocking auto-save: SQLite has ' +
						stored +
						' nodes but canvas has 0 — refusing to overwrite'
				);
				return { written: false, reason: 'would-empty' };
			}
		}
		const written = await apiRequest(paths.project(projectId), {
			method: 'PUT',
			base,
			body: {
				name: content.projectName,
				canvas_state: {
					nodes: content.nodes,
					edges: content.edges,
					screens: content.screens,
					subviews: content.subviews
				}
			}
		});
		if (!written.ok) return { written: false, reason: 'failed' };
		const answer = (await written.json().catch(() => null)) as Partial<ProjectRecord> | null;
		return {
			written: true,
			updatedAt: typeof answer?.updated_at === 'string' ? answer.updated_at : null
		};
	} catch (error) {
		console.warn('[Pelorant] Desktop-server auto-save failed:', error);
		return { written: false, reason: 'failed' };
	}
}
