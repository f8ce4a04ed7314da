import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDesktopServer, type DesktopServer } from '$interfaces/testing/desktop-server';
import { sendJson, startTestServer } from '$interfaces/testing/http-server';
import { uploadCloudImage, uploadDesktopImage } from '$interfaces/images';
import { baseName, takeImages, type IntakeSteps } from './intake';

/** A PNG of the given size: signature and header (enough for a store that checks first bytes). */
function png(width: number, height: number): Uint8Array<ArrayBuffer> {
	const bytes = new Uint8Array(33);
	bytes.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52]);
	const view = new DataView(bytes.buffer);
	view.setUint32(16, width);
	view.setUint32(20, height);
	return bytes;
}

/** The size a stored PNG says it has, read back from its address. */
async function measureStored(url: string) {
	const response = await fetch(url);
	if (!response.ok) throw new Error(`not stored: ${response.status}`);
	const view = new DataView(await response.arrayBuffer());
	return { width: view.getUint32(16), height: view.getUint32(20) };
}

describe('taking images in through the local server', () => {
	let server: DesktopServer;
	let steps: IntakeSteps;
	beforeAll(async () => {
		server = await startDesktopServer();
		steps = {
			compress: async (file) => file,
			upload: (image, filename) => uploadDesktopImage(image, filename, server.url),
			measure: measureStored
		};
	});
	afterAll(() => server?.stop());

	it('goes on past a file the server refuses, reports the others and the refusal', async () => {
		const files = [
			new File([png(640, 480)], 'plan.v2.png', { type: 'image/png' }),
			new File(['<svg xmlns="http://www.w3.org/2000/svg"/>'], 'evil.png', { type: 'image/png' }),
			new File([png(10, 20)], 'tiny.png', { type: 'image/png' })
		];
		const progress: string[] = [];
		const outcome = await takeImages(files, steps, (done, total) =>
			progress.push(`${done}/${total}`)
		);
		expect(
			outcome.images.map(({ name, filename, width, height }) => ({ name, filename, width, height }))
		).toEqual([
			{ name: 'plan.v2', filename: 'plan.v2.png', width: 640, height: 480 },
			{ name: 'tiny', filename: 'tiny.png', width: 10, height: 20 }
		]);
		expect(outcome.images[0]?.url).toMatch(new RegExp(`^${server.url}/api/images/`));
		expect(outcome.errors).toHaveLength(1);
		expect(outcome.errors[0]).toMatch(/^Desktop image upload failed \(4\d\d\): \S/);
		expect(progress).toEqual(['0/3', '1/3', '2/3', '3/3']);
	});

	it('names a file whose stored image cannot be loaded', async () => {
		const outcome = await takeImages([new File([png(1, 1)], 'a.png', { type: 'image/png' })], {
			...steps,
			measure: async () => {
				throw new Error('no');
			}
		});
		expect(outcome.errors).toEqual(['Failed to load: a.png']);
	});
});

describe('upload answers without an address', () => {
	it.each([
		['desktop', uploadDesktopImage, 'Desktop image upload succeeded but no URL was returned'],
		['web', uploadCloudImage, 'Blob upload succeeded but no URL was returned']
	] as const)('%s', async (_name, upload, message) => {
		const server = await startTestServer((_request, response) =>
			sendJson(response, 200, { url: '' })
		);
		try {
			await expect(
				upload(new Blob([png(1, 1)], { type: 'image/png' }), 'a.png', server.url)
			).rejects.toThrow(message);
		} finally {
			await server.close();
		}
	});
});

describe('file names', () => {
	it.each([
		['plan.v2.png', 'plan.v2'],
		['plan', 'plan'],
		['.hidden', '.hidden']
	])('%s → %s', (file, name) => expect(baseName(file)).toBe(name));
});
