import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createAuthClient } from './auth-client';
import { startFakeCloud, type FakeCloud } from './testing/fake-cloud';
import { sendJson, startTestServer } from './testing/http-server';

const ada = { email: 'ada@example.com', password: 'correct horse', id: 'user-ada' };
let cloud: FakeCloud;

beforeAll(async () => {
	cloud = await startFakeCloud({ accounts: [ada] });
});
afterAll(() => cloud.close());
beforeEach(() => cloud.reset());

describe('auth client', () => {
	it("answers the service's refusal as an error with its message", async () => {
		const client = createAuthClient({ baseURL: cloud.url });
		const answer = await client.signIn.email({ email: ada.email, password: 'nope' });
		expect(answer).toEqual({
			data: null,
			error: { message: 'Invalid email or password', status: 401 }
		});
	});

	it('reads the session when first watched and reports signing out', async () => {
		const client = createAuthClient({ baseURL: cloud.url });
		const seen: unknown[] = [];
		const stop = client.session.subscribe((state) => seen.push(state));
		await client.refreshSession();
		expect(seen[0]).toEqual({ data: null, isPending: true });
		expect(seen.at(-1)).toEqual({ data: null, isPending: false });
		await client.signOut();
		expect(cloud.requests.at(-1)).toMatchObject({ method: 'POST', path: '/api/auth/sign-out' });
		stop();
	});

	it('follows a social sign-in only to a web address', async () => {
		let url = 'javascript:alert(1)';
		const provider = await startTestServer((_request, response) =>
			sendJson(response, 200, { url, redirect: true })
		);
		const visited: string[] = [];
		const client = createAuthClient({ baseURL: provider.url, navigate: (to) => visited.push(to) });
		const input = { provider: 'github', callbackURL: '/editor' };

		await expect(client.signIn.social(input)).rejects.toThrow();
		expect(visited).toEqual([]);

		url = 'https://github.com/login/oauth/authorize?client_id=x';
		await client.signIn.social(input);
		expect(visited).toEqual([url]);
		await provider.close();
	});
});
