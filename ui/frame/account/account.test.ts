import { describe, expect, it } from 'vitest';
import { mcpSnippet, userIdOf } from './account';

describe('account page data', () => {
	it('escapes a user id in the snippet as JSON requires', () => {
		const id = 'a"b\\c';
		const snippet = mcpSnippet(id);
		expect(JSON.parse(snippet).mcpServers.pelorant).toEqual({
			command: 'npx',
			args: ['-y', 'pelorant-mcp'],
			env: { PELORANT_USER_ID: id }
		});
		expect(snippet).toContain('"PELORANT_USER_ID": "a\\"b\\\\c"');
		expect(snippet.split('\n')[1]).toBe('  "mcpServers": {');
	});

	it.each([
		[{ user: { id: 'u-1' } }, 'u-1'],
		[{ user: { id: 42 } }, '42'],
		[{ user: null }, ''],
		[null, '']
	])('reads the user id of %j', (answer, id) => {
		expect(userIdOf(answer)).toBe(id);
	});
});
