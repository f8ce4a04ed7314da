/**
 * The element question panel's conversation: one per node, kept in local storage, one
 * question at a time.
 */
import type { DiagramEdge, DiagramNode } from '$interfaces/diagram';
import type { ModelClient } from './client.svelte';
import { elementPrompt } from './element-prompt';
import { chatMessage, historyOf, type ChatMessage, type StorageLike } from './settings';

export const CONVERSATION_PREFIX = 'pelorant-chat-';

/** What the panel needs of the editor page. */
export interface ElementChatPage {
	readonly nodes: readonly DiagramNode[];
	readonly edges: readonly DiagramEdge[];
}

export interface ElementChatOptions {
	client: ModelClient;
	storage: StorageLike | undefined;
	newId(): string;
}

function readConversation(storage: StorageLike | undefined, nodeId: string): ChatMessage[] {
	try {
		const parsed: unknown = JSON.parse(storage?.getItem(CONVERSATION_PREFIX + nodeId) ?? '[]');
		return Array.isArray(parsed) ? (parsed as ChatMessage[]) : [];
	} catch {
		return [];
	}
}

export class ElementChat {
	nodeId = $state<string | null>(null);
	messages = $state<ChatMessage[]>([]);
	input = $state('');
	loading = $state(false);

	readonly #page: ElementChatPage;
	readonly #options: ElementChatOptions;

	constructor(page: ElementChatPage, options: ElementChatOptions) {
		this.#page = page;
		this.#options = options;
	}

	get client(): ModelClient {
		return this.#options.client;
	}

	/** Shows the conversation of `nodeId` (reloaded from storage). */
	show(nodeId: string): void {
		this.nodeId = nodeId;
		this.messages = readConversation(this.#options.storage, nodeId);
	}

	#store(nodeId: string, messages: ChatMessage[]): void {
		try {
			this.#options.storage?.setItem(CONVERSATION_PREFIX + nodeId, JSON.stringify(messages));
		} catch (error) {
			console.warn('[Pelorant] Could not store the conversation:', error);
		}
	}

	clear(): void {
		if (this.nodeId === null) return;
		try {
			this.#options.storage?.removeItem(CONVERSATION_PREFIX + this.nodeId);
		} catch (error) {
			console.warn('[Pelorant] Could not delete the conversation:', error);
		}
		this.messages = [];
	}

	async ask(text: string = this.input): Promise<void> {
		const question = text.trim();
		const nodeId = this.nodeId;
		if (!question || this.loading || nodeId === null) return;
		const node = this.#page.nodes.find((n) => n.id === nodeId);
		if (!node) return;
		// The conversation of the asked node, even if another node is shown when the reply comes.
		const conversation = [...this.messages, chatMessage('user', question, this.#options.newId)];
		const shown = () => this.nodeId === nodeId;
		this.messages = conversation;
		this.#store(nodeId, conversation);
		this.input = '';
		this.loading = true;
		try {
			const prompt = elementPrompt(node, this.#page.nodes, this.#page.edges);
			const reply = await this.#options.client.chat(prompt, question, historyOf(conversation));
			conversation.push(chatMessage('assistant', reply, this.#options.newId));
		} catch (error) {
			const message =
				error instanceof Error && error.message ? error.message : 'Failed to get response';
			conversation.push(chatMessage('assistant', message, this.#options.newId, true));
		} finally {
			this.#store(nodeId, conversation);
			if (shown()) this.messages = [...conversation];
			this.loading = false;
		}
	}
}
