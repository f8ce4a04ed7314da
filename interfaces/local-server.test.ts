import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readFirstLaunch } from './local-server';
import { sendJson, startTestServer, type TestServer } from './testing/http-server';

let server: TestServer;
let answer: { status: number; body: unknown };

beforeAll(async () => {
	server = await startTestServer((_request, response) => {
		if (typeof answer.body === 'string') response.writeHead(answer.status).end(answer.body);
		else sendJson(response, answer.status, answer.body);
	});
});
afterAll(() => server.close());

describe('readFirstLaunch', () => {
	it.each([
		{ body: { firstLaunch: true }, expected: true },
		{ body: { firstLaunch: false }, expected: false },
		{ body: { firstLaunch: 'true' }, expected: false },
		{ body: { firstLaunch: 1 }, expected: false },
		{ body: {}, expected: false },
		{ body: null, expected: false },
		{ body: 'not json', expected: false }
	])('answers $expected for $body', async ({ body, expected }) => {
		answer = { status: 200, body };
		expect(await readFirstLaunch({ base: server.url })).toBe(expected);
	});

	it('counts a server that is not listening as no first launch', async () => {
		const closed = await startTestServer(() => {});
		await closed.close();
		expect(await readFirstLaunch({ base: closed.url })).toBe(false);
	});
});
