/**
 * The update check: the version the local server runs (the app's) against the latest one the
 * cloud service offers. Any failure counts as no update.
 */
import { apiRequest, paths } from '$interfaces/local-server';
import { isNewerVersion } from './versions';

export interface UpdateCheckOptions {
	localBase: string;
	cloudBase: string;
	signal?: AbortSignal;
}

async function versionAt(base: string, path: string, signal?: AbortSignal): Promise<unknown> {
	const response = await apiRequest(path, { base, signal });
	const body = (await response.json()) as { version?: unknown } | null;
	return body?.version;
}

/** The latest version when it is newer than the running one, else null. */
export async function checkForUpdate(options: UpdateCheckOptions): Promise<string | null> {
	const { localBase, cloudBase, signal } = options;
	try {
		const version = await versionAt(localBase, paths.health, signal);
		const running = typeof version === 'string' && version ? version : '0.0.0';
		const latest = await versionAt(cloudBase, '/api/latest-version', signal);
		if (typeof latest !== 'string' || !latest) return null;
		return isNewerVersion(latest, running) ? latest : null;
	} catch (error) {
		console.log('[Pelorant] Update check failed:', error);
		return null;
	}
}

/** Where "Download & Install" sends the user. */
export function downloadAddress(cloudBase: string): string {
	return `${cloudBase}/api/download`;
}
