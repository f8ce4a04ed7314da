/**
 * The AI canvas builder's chat: the conversation, the loaded source files, the commands, and
 * one model turn at a time. A turn's actions reach the diagram as one change of the page (one
 * undo step); afterwards the reply says what the turn added to the validation findings, with
 * the prompt that asks the model to fix just those.
 */
import type { ActionResult, Engine, SourceFile, TurnCheck } from '$engine';
import type { DiagramNode, DocumentPatch, EditorMode } from '$interfaces/diagram';
import {
	apiRequest,
	errorAnswerIn,
	paths,
	type LocalFileAnswer,
	type LocalFolderAnswer
} from '$interfaces/local-server';
import { ChatStopped, type ModelClient } from './client.svelte';
import { chatMessage, historyOf, type ChatMessage } from './settings';

/** A builder message: a chat message, and for a reply that changed the diagram what it did. */
export interface BuilderMessage extends ChatMessage {
	results?: ActionResult[];
	/** What the turn added to the findings; only when it added any. */
	check?: TurnCheck;
}

/** What the builder needs of the editor page. */
export interface BuilderPage {
	readonly nodes: readonly DiagramNode[];
	readonly editorMode: EditorMode;
	/** The engine, holding the current diagram. */
	engine(): Engine;
	/** One change of the diagram, one undo step. */
	change(patch: DocumentPatch): void;
}

export interface BuilderOptions {
	client: ModelClient;
	newId(): string;
	/** A GET to the local server (the local-files reads); the app's request helper by default. */
	request?(path: string): Promise<Response>;
	log?(message: string, detail?: unknown): void;
}

export const SUGGESTIONS = [
	'Build a user authentication flow',
	'Create a product catalogue with search',
	'Model a checkout / payment flow',
	'Add a user profile data model'
];

/** How many files of a scanned folder are loaded. */
const SCAN_LOADS = 20;
/** The largest file read for the prompt: the local server's own limit for the files it reads. */
export const MAX_FILE_BYTES = 1 << 20;

function plural(count: number, word: string): string {
	return `${count} ${word}${count === 1 ? '' : 's'}`;
}

export class BuilderChat {
	open = $state(false);
	minimised = $state(false);
	messages = $state<BuilderMessage[]>([]);
	input = $state('');
	loading = $state(false);
	files = $state<SourceFile[]>([]);
	dragging = $state(false);
	/** Whole seconds the current request has been waiting. */
	elapsed = $state(0);

	readonly #page: BuilderPage;
	readonly #options: BuilderOptions;
	#stop: AbortController | null = null;
	#ticker: ReturnType<typeof setInterval> | null = null;

	constructor(page: BuilderPage, options: BuilderOptions) {
		this.#page = page;
		this.#options = options;
	}

	get client(): ModelClient {
		return this.#options.client;
	}

	/** The builder is hidden (a screen or subview opened, layout mode, the editor left): forget it. */
	reset(): void {
		this.stop();
		this.open = false;
		this.minimised = false;
		this.messages = [];
		this.input = '';
		this.files = [];
		this.dragging = false;
	}

	/** Cancels the request under way; its reply, if it comes, is dropped. */
	stop(): void {
		this.#stop?.abort();
	}

	clear(): void {
		this.messages = [];
	}

	removeFile(path: string): void {
		this.files = this.files.filter((file) => file.path !== path);
	}

	#notice(content: string): void {
		this.messages.push(chatMessage('assistant', content, this.#options.newId));
	}

	#error(content: string): void {
		this.messages.push(chatMessage('assistant', content, this.#options.newId, true));
	}

	#addFile(path: string, content: string): void {
		this.files = [...this.files.filter((file) => file.path !== path), { path, content }];
	}

	/** A dropped or chosen file: read as text and kept by its name, unless it is too large. */
	async loadChosen(file: Pick<File, 'name' | 'size' | 'text'>): Promise<void> {
		if (file.size > MAX_FILE_BYTES) {
			this.#notice(`Could not load "${file.name}": it is larger than 1 MiB`);
			return;
		}
		try {
			this.addReadFile(file.name, await file.text());
		} catch (error) {
			this.#notice(
				`Failed to load "${file.name}": ${error instanceof Error ? error.message : String(error)}`
			);
		}
	}

	/** A file's text, once read: kept by its name. */
	addReadFile(name: string, content: string): void {
		this.#addFile(name, content);
		this.#notice(`Loaded file: ${name} (${content.length} chars)`);
	}

	async #get(path: string): Promise<Response> {
		return (this.#options.request ?? ((p: string) => apiRequest(p)))(path);
	}

	async #failureText(response: Response): Promise<string> {
		const text = await response.text().catch(() => '');
		if (!text) return response.statusText || String(response.status);
		try {
			JSON.parse(text);
		} catch {
			return 'Unknown error';
		}
		return errorAnswerIn(text)?.error ?? (response.statusText || String(response.status));
	}

	async loadPath(path: string): Promise<void> {
		try {
			const response = await this.#get(paths.localFile(path));
			if (!response.ok) {
				this.#notice(`Could not load "${path}": ${await this.#failureText(response)}`);
				return;
			}
			const { content } = (await response.json()) as LocalFileAnswer;
			const text = typeof content === 'string' ? content : '';
			this.#addFile(path, text);
			this.#notice(`Loaded: ${path} (${text.length} chars)`);
		} catch (error) {
			this.#notice(
				`Failed to load "${path}": ${error instanceof Error ? error.message : String(error)}`
			);
		}
	}

	async scan(directory: string): Promise<void> {
		let files: string[];
		try {
			const response = await this.#get(paths.localFolder(directory));
			if (!response.ok) {
				this.#notice(`Could not scan "${directory}": ${await this.#failureText(response)}`);
				return;
			}
			const answer = (await response.json()) as LocalFolderAnswer;
			files = Array.isArray(answer.files) ? answer.files.map(String) : [];
		} catch (error) {
			this.#notice(
				`Failed to scan "${directory}": ${error instanceof Error ? error.message : String(error)}`
			);
			return;
		}
		this.#notice(`Found ${files.length} files in ${directory}. Loading...`);
		for (const path of files.slice(0, SCAN_LOADS)) await this.loadPath(path);
	}

	/** Sends the input (or `text`): a command, or a question for the model. */
	async send(text: string = this.input): Promise<void> {
		const trimmed = text.trim();
		if (!trimmed || this.loading) return;
		if (trimmed.startsWith('/file ') || trimmed.startsWith('/scan ')) {
			const argument = trimmed.slice(6).trim();
			if (trimmed.startsWith('/file ')) await this.loadPath(argument);
			else await this.scan(argument);
			this.input = '';
			return;
		}
		if (trimmed === '/clear') {
			this.messages = [];
			this.input = '';
			return;
		}
		if (trimmed === '/files') {
			this.#notice(
				this.files.length === 0
					? 'No files loaded. Drop files here or type /file <path>'
					: ['Loaded files:', ...this.files.map((file) => `• ${file.path}`)].join('\n')
			);
			this.input = '';
			return;
		}
		await this.#ask(trimmed);
	}

	async #ask(question: string): Promise<void> {
		this.messages.push(chatMessage('user', question, this.#options.newId));
		this.input = '';
		this.loading = true;
		this.elapsed = 0;
		const started = Date.now();
		this.#ticker = setInterval(
			() => (this.elapsed = Math.floor((Date.now() - started) / 1000)),
			1000
		);
		const stop = new AbortController();
		this.#stop = stop;
		try {
			const prompt = this.#page.engine().builderPrompt(this.files);
			const reply = await this.#options.client.chat(
				prompt,
				question,
				historyOf(this.messages),
				stop.signal
			);
			if (stop.signal.aborted) throw new ChatStopped();
			this.#take(reply);
		} catch (error) {
			if (error instanceof ChatStopped)
				this.#error('Stopped: the request was cancelled and nothing was changed.');
			else this.#error(error instanceof Error && error.message ? error.message : 'Unknown error');
		} finally {
			if (this.#ticker) clearInterval(this.#ticker);
			this.#ticker = null;
			this.#stop = null;
			this.loading = false;
		}
	}

	/** Carries out a reply on the diagram as it is now and reports it. */
	#take(reply: string): void {
		const applied = this.#page.engine().applyReply(reply, this.#page.editorMode);
		for (const problem of applied.problems) {
			(this.#options.log ?? console.warn)(
				'[CanvasBuilder] Failed to parse actions block:',
				problem
			);
		}
		const { results } = applied;
		if (results.length === 0) {
			if (applied.text) this.#notice(applied.text);
		} else {
			this.#page.change(applied.patch);
			const failed = results.filter((result) => !result.success);
			const summary =
				failed.length === 0
					? `Applied ${plural(results.length, 'action')}`
					: `Applied ${results.length - failed.length}/${results.length} actions (${failed.length} failed)`;
			const message: BuilderMessage = chatMessage(
				'assistant',
				applied.text || summary,
				this.#options.newId
			);
			message.results = results;
			if (applied.check.summary) message.check = applied.check;
			this.messages.push(message);
			if (failed.length > 0) {
				this.#error(
					['Some actions failed:', ...failed.map((result) => `• ${result.message}`)].join('\n')
				);
			}
		}
		if (applied.problems.length > 0) {
			this.#error(
				`The reply's actions could not be read, so they were not applied: ${applied.problems.join('; ')}`
			);
		}
	}

	/** Sends the fix prompt of a reply's check as the next question: one round per click. */
	async fixWithAi(message: BuilderMessage): Promise<void> {
		if (!message.check?.fixPrompt) return;
		await this.send(message.check.fixPrompt);
	}
}
