/** The browser session as the web pages use it. */
import { authClient } from '../auth-client';

/** Signs out of the browser session and reloads the page, whatever the outcome. */
export async function signOutAndReload(): Promise<void> {
	try {
		await authClient.signOut();
	} catch {
		// The reload shows whatever session is left.
	}
	window.location.reload();
}

export const browserSession = authClient.session;
