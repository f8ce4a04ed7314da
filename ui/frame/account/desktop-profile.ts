/** The desktop session's user as the account page shows it inside the desktop host. */
import { get } from 'svelte/store';
import { cloudPaths, cloudRequest } from '$interfaces/cloud';
import { cloudBase } from '$interfaces/runtime';

export interface Profile {
	userId: string;
	/** The user's email, or the id when the cloud service cannot be asked. */
	email: string;
}

/** The signed-in desktop user, with the email the cloud service knows; null when signed out. */
export async function desktopProfile(): Promise<Profile | null> {
	const session = await import('../session/desktop-auth');
	const user = get(session.desktopAuth).user;
	if (!user || !session.isAuthenticated()) return null;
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
		// The profile shows the id alone.
	}
	return { userId: user.userId, email: email || user.userId };
}

/** Ends the desktop session. */
export async function desktopSignOut(): Promise<void> {
	const session = await import('../session/desktop-auth');
	await session.logout();
}
