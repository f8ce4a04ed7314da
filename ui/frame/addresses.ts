/** Addresses of the app's pages that carry a query. */
import { resolve } from '$app/paths';
import type { ResolvedPathname } from '$app/types';

/** The account page. */
export const accountAddress: ResolvedPathname = resolve('/account');

/** In the editor's address: start a new project (after asking about unsaved work). */
export const NEW_PROJECT_PARAMETER = 'new';

/** The editor, opening `projectId` when given (the working copy otherwise). */
export function editorAddress(projectId?: string): ResolvedPathname {
	const path = resolve('/editor');
	if (projectId === undefined) return path;
	return `${path}?project=${encodeURIComponent(projectId)}` as ResolvedPathname;
}

/** The editor, starting a new, empty project. */
export function newProjectAddress(): ResolvedPathname {
	return `${resolve('/editor')}?${NEW_PROJECT_PARAMETER}` as ResolvedPathname;
}
