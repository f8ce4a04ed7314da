/**
 * The app's one desktop session, kept in the host's "auth.json" and checked against the
 * build's cloud service. Loaded only in desktop mode.
 */
import { openHostStore } from '$interfaces/host-store';
import { cloudBase } from '$interfaces/runtime';
import { createDesktopSession } from './desktop-session';

export type { DesktopAuthState, DesktopUser, LoginResult } from './desktop-session';

/** The session store file, in the app's data folder. */
export const SESSION_FILE = 'auth.json';

const session = createDesktopSession({
	openStore: () => openHostStore(SESSION_FILE),
	cloudBase: cloudBase()
});

export const {
	initDesktopAuth,
	loginWithEmail,
	logout,
	getDesktopToken,
	isAuthenticated,
	desktopAuth,
	authReady
} = session;
