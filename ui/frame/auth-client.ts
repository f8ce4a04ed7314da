/**
 * The app's auth client for the cloud service's browser session: the cloud base inside the
 * desktop host, the serving site's own origin on the web.
 */
import { createAuthClient } from '$interfaces/auth-client';
import { cloudBase, isDesktop } from '$interfaces/runtime';

export const authClient = createAuthClient({ baseURL: isDesktop() ? cloudBase() : '' });
