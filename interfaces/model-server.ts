/**
 * The model server's contract as the AI chats use it (the Ollama HTTP interface: the model
 * list and one non-streamed chat turn), and where each request goes: inside the desktop host
 * through the local server's forwarding path, elsewhere straight to the model server.
 */
import { LOCAL_BASE } from './runtime';

export type ModelOperation = 'tags' | 'chat';

/** One installed model as the server lists it. */
export interface ModelServerModel {
	name: string;
	size?: number;
	modified_at?: string;
	[field: string]: unknown;
}

/** GET /api/tags. */
export interface TagsAnswer {
	models?: ModelServerModel[];
}

export interface ChatTurnMessage {
	role: 'system' | 'user' | 'assistant';
	content: string;
}

/** POST /api/chat. */
export interface ChatRequestBody {
	model: string;
	messages: ChatTurnMessage[];
	stream: false;
	options: { temperature: number; num_predict: number };
}

export interface ChatAnswer {
	message?: { role?: string; content?: string };
	[field: string]: unknown;
}

/**
 * The address of an operation: `{local base}/api/ollama/{operation}?url=…` inside the desktop
 * host, `{server URL}/api/{operation}` elsewhere.
 */
export function modelServerAddress(
	operation: ModelOperation,
	serverUrl: string,
	desktop: boolean
): string {
	if (desktop) return `${LOCAL_BASE}/api/ollama/${operation}?url=${encodeURIComponent(serverUrl)}`;
	return `${serverUrl}/api/${operation}`;
}
