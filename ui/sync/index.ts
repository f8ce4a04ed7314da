/**
 * The app's one synchroniser: inside the desktop host, with the desktop session's token, between
 * the local server and the build's cloud service.
 */
import { cloudBase, isDesktop, LOCAL_BASE } from '$interfaces/runtime';
import { createSynchroniser } from './synchroniser';

export type { SyncState, SyncStatus, Synchroniser } from './synchroniser';

export const synchroniser = createSynchroniser({
	desktop: isDesktop(),
	localBase: LOCAL_BASE,
	cloudBase: cloudBase(),
	token: async () => {
		const session = await import('$frame/session/desktop-auth');
		return session.getDesktopToken();
	}
});

export const { syncAll, syncAfterSave } = synchroniser;
