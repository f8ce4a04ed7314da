import { afterEach, describe, expect, it } from 'vitest';
import { HostError, invokeHost, type HostBridge } from './host-bridge';

function withBridge(bridge: HostBridge | undefined): void {
	(globalThis as { window?: unknown }).window = bridge ? { __PELORANT_HOST__: bridge } : {};
}

afterEach(() => {
	delete (globalThis as { window?: unknown }).window;
});

describe('invokeHost', () => {
	it.each([
		{ name: 'the host text', reason: 'open_url: the address must start with http:// or https://' },
		{ name: 'an Error of the page', reason: new TypeError('cannot send') },
		{ name: 'anything else', reason: 42 }
	])('rejects with a HostError carrying $name unchanged', async ({ reason }) => {
		withBridge({ invoke: () => Promise.reject(reason) });
		const failure = await invokeHost('open_url', { url: 'ftp://x' }).catch((e: unknown) => e);
		expect(failure).toBeInstanceOf(HostError);
		expect(failure).toMatchObject({
			call: 'open_url',
			message: reason instanceof Error ? reason.message : String(reason)
		});
	});

	it('answers the host value', async () => {
		withBridge({ invoke: async (name, args) => ({ name, args }) });
		expect(await invokeHost('app:version', {})).toEqual({ name: 'app:version', args: {} });
	});

	it('fails outside the desktop app', async () => {
		withBridge(undefined);
		await expect(invokeHost('app:version', {})).rejects.toThrow(
			new HostError('app:version', 'Not running inside the desktop app')
		);
	});
});
