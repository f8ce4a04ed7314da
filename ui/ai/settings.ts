/**
 * The model server's settings as the user keeps them in local storage, the chat message both
 * AI chats share, and the small texts they show.
 */

export const URL_KEY = 'pelorant-ollama-url';
export const MODEL_KEY = 'pelorant-ollama-model';
export const DEFAULT_URL = 'http://localhost:11434';
export const DEFAULT_MODEL = 'qwen3-coder:30b-a3b-q4_K_M';
/** A model name earlier versions stored as their default; it reads as today's default. */
const RETIRED_DEFAULT = 'llama3.2';

export type StorageLike = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export interface ChatMessage {
	id: string;
	role: 'user' | 'assistant';
	content: string;
	/** ISO 8601 text of the moment it was added. */
	timestamp: string;
	/** Only on messages that report a failure. */
	isError?: boolean;
}

function read(storage: StorageLike | undefined, key: string): string | null {
	try {
		return storage?.getItem(key) ?? null;
	} catch {
		return null;
	}
}

function write(storage: StorageLike | undefined, key: string, value: string): void {
	try {
		storage?.setItem(key, value);
	} catch (error) {
		console.warn('[Pelorant] Could not store', key, error);
	}
}

/** A server URL as it is kept: without trailing slashes. */
export function cleanUrl(url: string): string {
	return url.trim().replace(/\/+$/, '');
}

export function readServerUrl(storage: StorageLike | undefined): string {
	const stored = read(storage, URL_KEY);
	return stored ? cleanUrl(stored) || DEFAULT_URL : DEFAULT_URL;
}

export function storeServerUrl(storage: StorageLike | undefined, url: string): string {
	const clean = cleanUrl(url);
	write(storage, URL_KEY, clean);
	return clean;
}

/** The stored model; a missing one, or the retired default, becomes the default and is stored. */
export function readModel(storage: StorageLike | undefined): string {
	const stored = read(storage, MODEL_KEY);
	if (stored === null || stored === RETIRED_DEFAULT) {
		write(storage, MODEL_KEY, DEFAULT_MODEL);
		return DEFAULT_MODEL;
	}
	return stored;
}

export function storeModel(storage: StorageLike | undefined, model: string): void {
	write(storage, MODEL_KEY, model);
}

/** "4.3 GB" from 1 GiB up, "477 MB" below, "" for a missing or zero size. */
export function sizeText(size: number | undefined): string {
	if (!size) return '';
	if (size >= 1024 ** 3) return `${(size / 1024 ** 3).toFixed(1)} GB`;
	return `${Math.round(size / 1024 ** 2)} MB`;
}

/** Two-digit hour and minute of a message, in the user's locale. */
export function timeOfDay(timestamp: string): string {
	return new Date(timestamp).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' });
}

/**
 * What a question sends as history: the latest messages that are not errors, at most six
 * counting the question (the last message), without the question; role and content only.
 */
export function historyOf(
	conversation: readonly ChatMessage[]
): { role: 'user' | 'assistant'; content: string }[] {
	const kept = conversation.filter((message) => !message.isError).slice(-6);
	return kept.slice(0, -1).map(({ role, content }) => ({ role, content }));
}

export function chatMessage(
	role: ChatMessage['role'],
	content: string,
	newId: () => string,
	isError = false
): ChatMessage {
	const message: ChatMessage = { id: newId(), role, content, timestamp: new Date().toISOString() };
	if (isError) message.isError = true;
	return message;
}
