/**
 * The project client: list, open, create, update and delete projects on the API base. Each
 * failure is a thrown Error whose message is shown to the user as it stands: the server's own
 * message when it answered one (a full disk, a refused name), else a fixed text per operation.
 */
import type { DiagramDocument } from '$interfaces/diagram';
import type { DocumentReading } from '$engine/engine';
import {
	apiRequest,
	errorAnswerIn,
	failureOf,
	paths,
	ServerError,
	type ConflictAnswer,
	type ProjectRecord,
	type ProjectWrite
} from '$interfaces/local-server';

/**
 * A project as opened: its diagram parsed and read (normalised, damaged records mended or
 * set aside), and what reading did (nothing when absent).
 */
export type OpenedProject = ProjectRecord & {
	canvas_state: DiagramDocument;
	reading?: Omit<DocumentReading, 'document'>;
};

export interface ProjectClientOptions {
	/** The API base; the current mode's when not given. */
	base?: string;
	/** The load-time reading of a stored diagram (the engine's). */
	read: (document: DiagramDocument) => DocumentReading;
	/** How long the two reads may take. */
	timeoutMs?: number;
}

export interface ProjectClient {
	listProjects(): Promise<ProjectRecord[]>;
	getProject(id: string): Promise<OpenedProject>;
	createProject(name: string, canvasState: unknown): Promise<ProjectRecord>;
	/**
	 * Writes a project. With `expected_updated_at` the server writes only over that version;
	 * otherwise the answer is a {@link ProjectConflict} carrying the project as it is stored.
	 * The answer is the stored record, its document (when it has one) read as a project is.
	 */
	updateProject(id: string, changes: ProjectWrite): Promise<ProjectRecord>;
	deleteProject(id: string): Promise<void>;
}

export const READ_TIMEOUT_MS = 10_000;

/**
 * A conditional write the server refused because the project changed since the writer's
 * version: `project` is the project as it is stored now, opened (its diagram normalised).
 */
export class ProjectConflict extends ServerError {
	constructor(
		message: string,
		readonly project: OpenedProject
	) {
		super(message, 409, 'conflict');
	}
}

/** The text of a failure the server did not explain: 404 is "Project not found". */
function notFoundOr(response: Response, text: string): string {
	return response.status === 404 ? 'Project not found' : text;
}

/** A stored `canvas_state` as a document: text is parsed first, a missing one reads as empty. */
export function parseCanvasState(value: unknown): DiagramDocument {
	const parsed: unknown = typeof value === 'string' ? JSON.parse(value) : value;
	if (parsed == null) return { nodes: [], edges: [] };
	if (typeof parsed !== 'object' || Array.isArray(parsed)) {
		throw new Error('The stored diagram is not a JSON object');
	}
	return parsed as DiagramDocument;
}

export function createProjectClient(options: ProjectClientOptions): ProjectClient {
	const { read, timeoutMs = READ_TIMEOUT_MS } = options;
	const base = () => options.base;

	/**
	 * Runs a read under a timer. Only the abort the timer causes becomes `message`; the timer
	 * runs until the whole answer has been read.
	 */
	async function timed<T>(message: string, read: (signal: AbortSignal) => Promise<T>): Promise<T> {
		const controller = new AbortController();
		let timedOut = false;
		const timer = setTimeout(() => {
			timedOut = true;
			controller.abort();
		}, timeoutMs);
		try {
			return await read(controller.signal);
		} catch (error) {
			if (timedOut && controller.signal.aborted) throw new Error(message);
			throw error;
		} finally {
			clearTimeout(timer);
		}
	}

	/** A record as a project is opened: its diagram parsed and read (see {@link OpenedProject}). */
	const opened = (record: ProjectRecord): OpenedProject => {
		const { document, ...reading } = read(parseCanvasState(record.canvas_state));
		return { ...record, canvas_state: document, reading };
	};

	/** The conflict a 409 answer stands for; null when it is no conflict answer. */
	async function conflictOf(response: Response): Promise<ProjectConflict | null> {
		if (response.status !== 409) return null;
		let body: unknown;
		try {
			body = await response.json();
		} catch {
			return null;
		}
		const answer = errorAnswerIn(body);
		const project = (body as Partial<ConflictAnswer>).project;
		if (answer?.code !== 'conflict' || typeof project !== 'object' || project === null) return null;
		try {
			return new ProjectConflict(answer.error, opened(project));
		} catch {
			// A stored project that cannot be read: the failure is the server's answer as it is.
			return null;
		}
	}

	return {
		listProjects: () =>
			timed('Request timed out fetching projects', async (signal) => {
				const response = await apiRequest(paths.projects, { signal, base: base() });
				if (!response.ok) throw await failureOf(response, 'Failed to fetch projects');
				return (await response.json()) as ProjectRecord[];
			}),

		getProject: (id) =>
			timed('Request timed out loading project', async (signal) => {
				const response = await apiRequest(paths.project(id), { signal, base: base() });
				if (!response.ok)
					throw await failureOf(response, notFoundOr(response, 'Failed to fetch project'));
				return opened((await response.json()) as ProjectRecord);
			}),

		async createProject(name, canvasState) {
			const response = await apiRequest(paths.projects, {
				method: 'POST',
				body: { name, canvas_state: canvasState },
				base: base()
			});
			if (!response.ok) throw await failureOf(response, 'Failed to create project');
			return (await response.json()) as ProjectRecord;
		},

		async updateProject(id, changes) {
			const response = await apiRequest(paths.project(id), {
				method: 'PUT',
				body: changes,
				base: base()
			});
			if (!response.ok) {
				const conflict = await conflictOf(response.clone());
				if (conflict) throw conflict;
				throw await failureOf(response, notFoundOr(response, 'Failed to update project'));
			}
			const record = (await response.json()) as ProjectRecord;
			return record.canvas_state === undefined ? record : opened(record);
		},

		async deleteProject(id) {
			const response = await apiRequest(paths.project(id), { method: 'DELETE', base: base() });
			if (!response.ok)
				throw await failureOf(response, notFoundOr(response, 'Failed to delete project'));
		}
	};
}
