/** What the account page tells people about connecting Claude Code. */

/** The command that installs the product's plugin into Claude Code. */
export const PLUGIN_INSTALL_COMMAND = 'claude plugin install pelorant@pelorant-plugins';

/** The MCP configuration for the cloud mode, carrying the user's id (JSON, two-space indent). */
export function mcpSnippet(userId: string): string {
	return JSON.stringify(
		{
			mcpServers: {
				pelorant: {
					command: 'npx',
					args: ['-y', 'pelorant-mcp'],
					env: { PELORANT_USER_ID: userId }
				}
			}
		},
		null,
		2
	);
}

/** The user id of a session answer (`user.id`, in its text form), or "" when it has none. */
export function userIdOf(answer: unknown): string {
	const id = (answer as { user?: { id?: unknown } | null } | null)?.user?.id;
	return id === undefined || id === null ? '' : String(id);
}
