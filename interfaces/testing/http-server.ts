/**
 * Small real HTTP servers for tests: a route handler over node:http on 127.0.0.1, with the
 * JSON body already read.
 */
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';

export interface TestRequest {
	method: string;
	path: string;
	query: URLSearchParams;
	headers: IncomingMessage['headers'];
	/** The body parsed as JSON, or its text when it is not JSON, or undefined when empty. */
	body: unknown;
	/** The body's bytes as they came. */
	raw: Buffer;
}

export type TestHandler = (request: TestRequest, response: ServerResponse) => void | Promise<void>;

export interface TestServer {
	url: string;
	port: number;
	server: Server;
	close(): Promise<void>;
}

/** Answers with a JSON body. */
export function sendJson(
	response: ServerResponse,
	status: number,
	body: unknown,
	headers: Record<string, string> = {}
): void {
	response.writeHead(status, { 'Content-Type': 'application/json', ...headers });
	response.end(body === undefined ? '' : JSON.stringify(body));
}

async function readRaw(request: IncomingMessage): Promise<Buffer> {
	const chunks: Buffer[] = [];
	for await (const chunk of request) chunks.push(chunk as Buffer);
	return Buffer.concat(chunks);
}

function parseBody(raw: Buffer): unknown {
	const text = raw.toString('utf8');
	if (!text) return undefined;
	try {
		return JSON.parse(text);
	} catch {
		return text;
	}
}

/** Starts a server on 127.0.0.1 (port 0: any free port). */
export async function startTestServer(handler: TestHandler, port = 0): Promise<TestServer> {
	const sockets = new Set<import('node:net').Socket>();
	const server = createServer(async (request, response) => {
		try {
			const url = new URL(request.url ?? '/', 'http://127.0.0.1');
			const raw = await readRaw(request);
			await handler(
				{
					method: request.method ?? 'GET',
					path: url.pathname,
					query: url.searchParams,
					headers: request.headers,
					body: parseBody(raw),
					raw
				},
				response
			);
		} catch (error) {
			if (!response.headersSent) sendJson(response, 500, { message: String(error) });
			else response.end();
		}
	});
	server.on('connection', (socket) => {
		sockets.add(socket);
		socket.on('close', () => sockets.delete(socket));
	});
	await new Promise<void>((resolve, reject) => {
		server.once('error', reject);
		server.listen(port, '127.0.0.1', () => resolve());
	});
	const actual = (server.address() as AddressInfo).port;
	return {
		url: `http://127.0.0.1:${actual}`,
		port: actual,
		server,
		close: () =>
			new Promise<void>((resolve) => {
				for (const socket of sockets) socket.destroy();
				server.close(() => resolve());
			})
	};
}
