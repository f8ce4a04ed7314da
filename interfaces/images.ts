/**
 * Where the diagram's images go: the local server's image store inside the desktop host, the
 * cloud file store on the web. Both answer the stored image's address.
 */
import { LOCAL_BASE } from './runtime';
import { readErrorAnswer } from './local-server';

export const imagePaths = {
	/** The local server's image store (POST, JSON body). */
	images: '/api/images',
	/** The cloud file store, on the page's own origin (POST, multipart field "file"). */
	blobUpload: '/api/blob/upload',
	blobDelete: '/api/blob/delete'
};

/** What failed answers say: the server's own message when it gave one, else the body or status. */
async function answerText(response: Response): Promise<string> {
	const clone = response.clone();
	const answer = await readErrorAnswer(response);
	if (answer) return answer.error;
	const text = await clone.text().catch(() => '');
	return text || response.statusText;
}

function storedUrl(body: unknown): string | null {
	const url = (body as { url?: unknown } | null)?.url;
	return typeof url === 'string' && url !== '' ? url : null;
}

/** Base64 of bytes, without a data-address prefix. */
export function base64Of(bytes: Uint8Array): string {
	let binary = '';
	const chunk = 0x8000;
	for (let i = 0; i < bytes.length; i += chunk) {
		binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
	}
	return btoa(binary);
}

/** Stores an image on the local server; answers its address. */
export async function uploadDesktopImage(
	file: Blob,
	filename: string,
	base: string = LOCAL_BASE
): Promise<string> {
	const response = await fetch(base + imagePaths.images, {
		method: 'POST',
		headers: { 'Content-Type': 'application/json' },
		body: JSON.stringify({
			data: base64Of(new Uint8Array(await file.arrayBuffer())),
			filename,
			contentType: file.type || 'image/png'
		})
	});
	if (!response.ok) {
		throw new Error(
			`Desktop image upload failed (${response.status}): ${await answerText(response)}`
		);
	}
	const url = storedUrl(await response.json().catch(() => null));
	if (!url) throw new Error('Desktop image upload succeeded but no URL was returned');
	return url;
}

/** Stores an image in the cloud file store through the serving site; answers its address. */
export async function uploadCloudImage(file: Blob, filename: string, base = ''): Promise<string> {
	const form = new FormData();
	form.append('file', file, filename);
	const response = await fetch(base + imagePaths.blobUpload, { method: 'POST', body: form });
	if (!response.ok) {
		throw new Error(`Blob upload failed (${response.status}): ${await answerText(response)}`);
	}
	const url = storedUrl(await response.json().catch(() => null));
	if (!url) throw new Error('Blob upload succeeded but no URL was returned');
	return url;
}

/**
 * Releases an image of the cloud file store. Never fails: a refusal or a transport error is
 * only logged (the operation that asked for it goes on either way).
 */
export async function releaseCloudImage(url: string, base = ''): Promise<void> {
	try {
		const response = await fetch(base + imagePaths.blobDelete, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: JSON.stringify({ url }),
			credentials: 'omit'
		});
		if (!response.ok) console.error(`Blob delete failed (${response.status})`);
	} catch (error) {
		console.error('Blob delete error:', error);
	}
}
