/** Addresses of the app's pages that carry a query. */
import { resolve } from '$app/paths';
import type { ResolvedPathname } from '$app/types';

/** The account page (its route is the account area's own). */
export const accountAddress = '/account' as ResolvedPathname;

/** The editor, opening `projectId` when given (a new project otherwise). */
export function editorAddress(projectId?: string): ResolvedPathname {
	const path = resolve('/editor');
	if (projectId === undefined) return path;
	return `${path}?project=${encodeURIComponent(projectId)}` as ResolvedPathname;
}
