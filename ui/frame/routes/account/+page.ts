import { cloudPaths } from '$interfaces/cloud';
import { isDesktop } from '$interfaces/runtime';
import { userIdOf } from '../../account/account';
import type { PageLoad } from './$types';

/**
 * The user's id from the serving site's session (its own cookie). Inside the desktop host there
 * is no serving site: the page reads the desktop session once it is shown.
 */
export const load: PageLoad = async ({ fetch }): Promise<{ userId: string }> => {
	if (isDesktop()) return { userId: '' };
	try {
		const response = await fetch(cloudPaths.getSession, { credentials: 'include' });
		return { userId: response.ok ? userIdOf(await response.json()) : '' };
	} catch {
		return { userId: '' };
	}
};
