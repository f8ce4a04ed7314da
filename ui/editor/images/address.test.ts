import { describe, expect, it } from 'vitest';
import { displayableImage, isCloudStoreImage, screenImageUrl } from './address';

describe('image addresses the editor shows', () => {
	it.each([
		['the local server', 'http://localhost:3456/api/images/a.png', true],
		['the local server by address', 'http://127.0.0.1:3456/api/images/a.png', true],
		['the cloud file store', 'https://abc.public.blob.store-domain.com/plan.png', true],
		['a PNG data address', 'data:image/png;base64,iVBORw0KGgo=', true],
		['an SVG data address', 'data:image/svg+xml;base64,PHN2Zz4=', false],
		['an HTML data address', 'data:text/html;base64,PGgxPg==', false],
		['another site', 'https://example.com/a.png', false],
		['another port on this machine', 'http://localhost:3457/api/images/a.png', false],
		['the cloud store marker in the path only', 'https://example.com/x.public.blob.y/a.png', false],
		['a script address', 'javascript:alert(1)', false],
		['a file', 'file:///etc/passwd', false],
		['nothing', '', false]
	])('%s', (_name, url, shown) => {
		expect(displayableImage(url)).toBe(shown ? url : null);
	});

	it('releases only cloud store images over https', () => {
		expect(isCloudStoreImage('https://abc.public.blob.store-domain.com/a.png')).toBe(true);
		expect(isCloudStoreImage('http://localhost:3456/api/images/a.png')).toBe(false);
		expect(isCloudStoreImage('not an address')).toBe(false);
	});

	it('shows a screen image from elsewhere only when it may be shown', () => {
		expect(
			screenImageUrl({ id: 's', imageUrl: 'https://example.com/a.png' }, null, true)
		).toBeNull();
		expect(screenImageUrl({ id: 's', imageUrl: 'data:image/png;base64,AA==' }, 'p', false)).toBe(
			'data:image/png;base64,AA=='
		);
	});
});
