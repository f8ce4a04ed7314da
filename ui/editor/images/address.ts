/**
 * Which image addresses the editor shows, and where a screen's image is loaded from. An image
 * is shown only from the local server, the cloud file store, or a `data:` address of a raster
 * type: anything else (a page, a script-bearing SVG, another site) is never loaded.
 */
import { paths } from '$interfaces/local-server';
import { LOCAL_BASE } from '$interfaces/runtime';
import type { Screen } from '$interfaces/diagram';

/** The cloud file store's public-file host marker. */
const CLOUD_STORE_MARKER = /\.public\.blob\.[a-z0-9.-]+/i;
const RASTER_DATA = /^data:image\/(png|jpeg|jpg|gif|webp|bmp|avif);base64,/i;

function parsed(url: string): URL | null {
	try {
		return new URL(url);
	} catch {
		return null;
	}
}

/** Whether an address is an image in the cloud file store (which alone is ever released). */
export function isCloudStoreImage(url: string): boolean {
	const address = parsed(url);
	return (
		address !== null && address.protocol === 'https:' && CLOUD_STORE_MARKER.test(address.hostname)
	);
}

/** Whether an address is served by the local server. */
function isLocalServer(url: string): boolean {
	const address = parsed(url);
	const local = new URL(LOCAL_BASE);
	return (
		address !== null &&
		address.protocol === local.protocol &&
		(address.hostname === local.hostname || address.hostname === '127.0.0.1') &&
		address.port === local.port &&
		address.pathname.startsWith('/api/')
	);
}

/** The address itself when the editor may show it, otherwise null. */
export function displayableImage(url: unknown): string | null {
	if (typeof url !== 'string' || url === '') return null;
	if (RASTER_DATA.test(url)) return url;
	return isLocalServer(url) || isCloudStoreImage(url) ? url : null;
}

/**
 * Where a screen's image is loaded from: inside the desktop host, for a saved project, the
 * local server's copy of it; otherwise the image address itself when it may be shown. Null
 * without an image.
 */
export function screenImageUrl(
	screen: Screen,
	projectId: string | null,
	desktop: boolean
): string | null {
	const image = screen.imageUrl;
	if (!image) return null;
	if (!desktop || !projectId) return displayableImage(image);
	const path = `${paths.project(projectId)}/screens/${encodeURIComponent(screen.id)}/image`;
	return `${LOCAL_BASE}${path}?src=${encodeURIComponent(image)}`;
}
