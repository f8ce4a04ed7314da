// The editor's snapshot in IndexedDB, read and written without the app's own module.
import type { Page } from '@playwright/test';

/**
 * The editor's snapshot as it lies in IndexedDB (or what lies under another key of its
 * store), read without the app's own module. A store the app has not made yet is not made
 * here either (an empty database of that name would keep the app from making its own).
 */
export function readSnapshot(page: Page, key = 'pelorant-canvas-state') {
	return page.evaluate(
		(key) =>
			new Promise<Record<string, unknown> | undefined>((resolve, reject) => {
				const open = indexedDB.open('keyval-store');
				let missing = false;
				open.onupgradeneeded = () => {
					missing = true;
					open.transaction?.abort();
				};
				open.onerror = () => (missing ? resolve(undefined) : reject(open.error));
				open.onsuccess = () => {
					const db = open.result;
					if (!db.objectStoreNames.contains('keyval')) {
						db.close();
						resolve(undefined);
						return;
					}
					const get = db.transaction('keyval').objectStore('keyval').get(key);
					get.onsuccess = () => {
						db.close();
						resolve(get.result as Record<string, unknown> | undefined);
					};
					get.onerror = () => reject(get.error);
				};
			}),
		key
	);
}

/** Every key of the store the snapshot lies in. */
export function storeKeys(page: Page) {
	return page.evaluate(
		() =>
			new Promise<string[]>((resolve, reject) => {
				const open = indexedDB.open('keyval-store');
				open.onerror = () => reject(open.error);
				open.onsuccess = () => {
					const db = open.result;
					const keys = db.transaction('keyval').objectStore('keyval').getAllKeys();
					keys.onsuccess = () => {
						db.close();
						resolve((keys.result as string[]).sort());
					};
					keys.onerror = () => reject(keys.error);
				};
			})
	);
}

/** Writes the editor's snapshot into IndexedDB as an earlier session would have left it. */
export function writeSnapshot(page: Page, snapshot: Record<string, unknown>) {
	return page.evaluate(
		(value) =>
			new Promise<void>((resolve, reject) => {
				const open = indexedDB.open('keyval-store');
				open.onupgradeneeded = () => open.result.createObjectStore('keyval');
				open.onerror = () => reject(open.error);
				open.onsuccess = () => {
					const db = open.result;
					const put = db
						.transaction('keyval', 'readwrite')
						.objectStore('keyval')
						.put(value, 'pelorant-canvas-state');
					put.onsuccess = () => {
						db.close();
						resolve();
					};
					put.onerror = () => reject(put.error);
				};
			}),
		snapshot
	);
}
