/**
 * The model-server client both AI chats share (one per page): the settings, the connection
 * status, the connection test that lists the installed models, and the single chat request.
 * No answer is streamed: a question is one request and one complete reply.
 */
import {
	modelServerAddress,
	type ChatAnswer,
	type ChatRequestBody,
	type ChatTurnMessage,
	type TagsAnswer
} from '$interfaces/model-server';
import {
	DEFAULT_MODEL,
	readModel,
	readServerUrl,
	storeModel,
	storeServerUrl,
	type StorageLike
} from './settings';

export type ModelStatus = 'unknown' | 'connecting' | 'connected' | 'disconnected';

export interface ModelEntry {
	name: string;
	size: number;
	modifiedAt: string;
}

export interface ModelClientOptions {
	storage: StorageLike | undefined;
	/** Inside the desktop host every request goes through the local server. */
	desktop: boolean;
	/** Milliseconds before a connection test gives up (10 s). */
	testTimeout?: number;
	/** Milliseconds before a chat request gives up (120 s). */
	chatTimeout?: number;
	log?: (message: string) => void;
}

/** A chat request the user stopped; not a failure of the model server. */
export class ChatStopped extends Error {
	override readonly name = 'ChatStopped';
	constructor() {
		super('Request stopped');
	}
}

/** Aborts when either does (AbortSignal.any is missing from older web views). */
function eitherSignal(a: AbortSignal, b: AbortSignal): AbortSignal {
	const both = new AbortController();
	for (const signal of [a, b]) {
		if (signal.aborted) both.abort(signal.reason);
		else signal.addEventListener('abort', () => both.abort(signal.reason), { once: true });
	}
	return both.signal;
}

const TEST_TIMEOUT = 10_000;
const CHAT_TIMEOUT = 120_000;

export class ModelClient {
	serverUrl = $state('');
	model = $state('');
	status = $state<ModelStatus>('unknown');
	models = $state<ModelEntry[]>([]);
	lastError = $state<string | null>(null);

	readonly #options: ModelClientOptions;

	constructor(options: ModelClientOptions) {
		this.#options = options;
		this.serverUrl = readServerUrl(options.storage);
		this.model = readModel(options.storage);
	}

	/** Stores a new server URL; the status returns to "unknown" and the models are forgotten. */
	setServerUrl(url: string): void {
		this.serverUrl = storeServerUrl(this.#options.storage, url);
		this.status = 'unknown';
		this.models = [];
	}

	setModel(name: string): void {
		this.model = name;
		storeModel(this.#options.storage, name);
	}

	#address(operation: 'tags' | 'chat'): string {
		return modelServerAddress(operation, this.serverUrl, this.#options.desktop);
	}

	/** Lists the server's models; picks an installed model when the selected one is missing. */
	async testConnection(): Promise<void> {
		this.status = 'connecting';
		this.lastError = null;
		const timer = AbortSignal.timeout(this.#options.testTimeout ?? TEST_TIMEOUT);
		try {
			const response = await fetch(this.#address('tags'), { signal: timer });
			if (!response.ok) throw new Error(`Server returned ${response.status}`);
			const answer = (await response.json()) as TagsAnswer | null;
			const models = (Array.isArray(answer?.models) ? answer.models : []).map((entry) => ({
				name: String(entry?.name ?? ''),
				size: typeof entry?.size === 'number' ? entry.size : 0,
				modifiedAt: String(entry?.modified_at ?? '')
			}));
			this.models = models;
			this.status = 'connected';
			if (models.length > 0 && !models.some((entry) => entry.name === this.model)) {
				const old = this.model;
				const chosen = models.some((entry) => entry.name === DEFAULT_MODEL)
					? DEFAULT_MODEL
					: (models[0]?.name ?? DEFAULT_MODEL);
				this.setModel(chosen);
				this.#log(
					`[Pelorant] Model "${old}" is not installed; using "${chosen}" (available: ${models.map((m) => m.name).join(', ')})`
				);
			}
		} catch (error) {
			this.status = 'disconnected';
			this.models = [];
			this.lastError = timer.aborted
				? 'Connection timed out'
				: error instanceof Error && error.message
					? error.message
					: 'Unknown error';
		}
	}

	/**
	 * One chat turn: the system prompt, the history, then the question. Answers the reply's
	 * text. `stop` cancels the request (ChatStopped); after the time limit it fails with
	 * "Request timed out (120s)".
	 */
	async chat(
		systemPrompt: string,
		question: string,
		history: readonly ChatTurnMessage[],
		stop?: AbortSignal
	): Promise<string> {
		this.lastError = null;
		const limit = this.#options.chatTimeout ?? CHAT_TIMEOUT;
		const timer = AbortSignal.timeout(limit);
		const signal = stop ? eitherSignal(timer, stop) : timer;
		const body: ChatRequestBody = {
			model: this.model,
			messages: [
				{ role: 'system', content: systemPrompt },
				...history.map(({ role, content }) => ({ role, content })),
				{ role: 'user', content: question }
			],
			stream: false,
			options: { temperature: 0.7, num_predict: 512 }
		};
		try {
			const response = await fetch(this.#address('chat'), {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify(body),
				signal
			});
			if (!response.ok) {
				const text = await response.text().catch(() => '');
				throw new Error(`Ollama returned ${response.status}${text ? `: ${text}` : ''}`);
			}
			const answer = (await response.json()) as ChatAnswer | null;
			const content = answer?.message?.content;
			if (typeof content !== 'string' || content === '')
				throw new Error('Empty response from Ollama');
			return content;
		} catch (error) {
			if (stop?.aborted) throw new ChatStopped();
			const failure = timer.aborted
				? new Error(`Request timed out (${Math.round(limit / 1000)}s)`)
				: error instanceof Error
					? error
					: new Error('Unknown error');
			this.lastError = failure.message;
			throw failure;
		}
	}

	#log(message: string): void {
		(this.#options.log ?? console.warn)(message);
	}
}
