import { get } from 'svelte/store';
import { cloudPaths, cloudRequest } from '$interfaces/cloud';
import { cloudBase, isDesktop } from '$interfaces/runtime';
import { userIdOf } from '../../account/account';
import type { PageLoad } from './$types';

export interface AccountData {
	/** The user's id at the cloud service; "" when it is not known. */
	userId: string;
	/** Inside the desktop host: the desktop session's user, or null when nobody is signed in. */
	desktopUser: { email: string } | null;
}

/**
 * The user's id from the site that knows the session: the serving site on the web (its own
 * session cookie), the cloud service inside the desktop host (the desktop session's token).
 */
export const load: PageLoad = async ({ fetch }): Promise<AccountData> => {
	if (!isDesktop()) {
		try {
			const response = await fetch(cloudPaths.getSession, { credentials: 'include' });
			return { userId: response.ok ? userIdOf(await response.json()) : '', desktopUser: null };
		} catch {
			return { userId: '', desktopUser: null };
		}
	}
	const session = await import('../../session/desktop-auth');
	const user = get(session.desktopAuth).user;
	if (!user || !session.isAuthenticated()) return { userId: '', desktopUser: null };
	let email = '';
	try {
		const response = await cloudRequest(cloudPaths.getSession, {
			token: session.getDesktopToken(),
			base: cloudBase(),
			signal: AbortSignal.timeout(10_000)
		});
		const answer = response.ok ? ((await response.json()) as { user?: { email?: unknown } }) : null;
		if (typeof answer?.user?.email === 'string') email = answer.user.email;
	} catch {
		// The profile shows the id alone when the service cannot be asked.
	}
	return { userId: user.userId, desktopUser: { email: email || user.userId } };
};
