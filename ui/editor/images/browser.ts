/** The intake steps that need a browser: compression and measuring an image by loading it. */
import imageCompression from 'browser-image-compression';

/**
 * At most 2 MB and 2048 px on the longest side. Always on the page itself: the library's
 * background worker would load the library's code from a public CDN, which the page never
 * runs (and its content-security policy refuses).
 */
export function compressImage(file: File): Promise<Blob> {
	return imageCompression(file, { maxSizeMB: 2, maxWidthOrHeight: 2048, useWebWorker: false });
}

/** The natural size of the image at `url`, once it has loaded. */
export function measureImage(url: string): Promise<{ width: number; height: number }> {
	return new Promise((resolve, reject) => {
		const image = new Image();
		image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
		image.onerror = () => reject(new Error(`Failed to load: ${url}`));
		image.src = url;
	});
}
