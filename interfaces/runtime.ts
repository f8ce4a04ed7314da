/**
 * Where the UI runs and whom it talks to. Inside the desktop host (the host bridge is in the
 * page) the UI is in desktop mode; served by the cloud service to a browser it is in web mode.
 */
import { hostBridge } from './host-bridge';

/** The local server, as the desktop host starts it. */
export const LOCAL_BASE = 'http://localhost:3456';

/** True exactly when the page runs inside the desktop host. */
export function isDesktop(): boolean {
	return hostBridge() != null;
}

/** The cloud service's origin, fixed at build time. */
export function cloudBase(): string {
	return __CLOUD_BASE_URL__;
}

/** The cloud service's host name, as shown to people ("cloud.example.com"). */
export function cloudHost(): string {
	try {
		return new URL(cloudBase()).host;
	} catch {
		return cloudBase();
	}
}

/**
 * The prefix of every project request: the local server in desktop mode, the page's own
 * origin (relative paths) in web mode.
 */
export function apiBase(): string {
	return isDesktop() ? LOCAL_BASE : '';
}
