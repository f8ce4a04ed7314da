/**
 * The snapshot in the browser's IndexedDB: database "keyval-store" with the one object store
 * "keyval", the record under the key "pelorant-canvas-state" (the layout the common key-value
 * helpers use, so a snapshot written by earlier versions is found).
 */
import { asideKey, SNAPSHOT_KEY, type CanvasSnapshot, type SnapshotStore } from './snapshot';

const DATABASE = 'keyval-store';
const STORE = 'keyval';

let opening: Promise<IDBDatabase> | undefined;

function database(): Promise<IDBDatabase> {
	opening ??= new Promise<IDBDatabase>((resolve, reject) => {
		const request = indexedDB.open(DATABASE);
		request.onupgradeneeded = () => {
			if (!request.result.objectStoreNames.contains(STORE)) {
				request.result.createObjectStore(STORE);
			}
		};
		request.onsuccess = () => {
			const db = request.result;
			// Another tab upgrading the database closes this connection; the next call reopens.
			db.onversionchange = () => {
				db.close();
				opening = undefined;
			};
			resolve(db);
		};
		request.onerror = () => reject(request.error ?? new Error('IndexedDB could not be opened'));
		request.onblocked = () => reject(new Error('IndexedDB is blocked by another connection'));
	});
	// A failed open is tried again on the next call.
	opening.catch(() => (opening = undefined));
	return opening;
}

async function run<T>(
	mode: IDBTransactionMode,
	operation: (store: IDBObjectStore) => IDBRequest<T>
): Promise<T> {
	const db = await database();
	return new Promise<T>((resolve, reject) => {
		const transaction = db.transaction(STORE, mode);
		const request = operation(transaction.objectStore(STORE));
		transaction.oncomplete = () => resolve(request.result);
		transaction.onerror = () => reject(transaction.error ?? request.error);
		transaction.onabort = () => reject(transaction.error ?? new Error('IndexedDB write aborted'));
	});
}

export const idbSnapshotStore: SnapshotStore = {
	async read() {
		const value = await run('readonly', (store) => store.get(SNAPSHOT_KEY));
		return (value ?? undefined) as CanvasSnapshot | undefined;
	},
	async write(snapshot) {
		await run('readwrite', (store) => store.put(snapshot, SNAPSHOT_KEY));
	},
	async remove() {
		await run('readwrite', (store) => store.delete(SNAPSHOT_KEY));
	},
	async keepAside(value, at) {
		const key = asideKey(at);
		// One transaction: the value is never in neither place.
		await run('readwrite', (store) => {
			store.put(value, key);
			return store.delete(SNAPSHOT_KEY);
		});
		return key;
	}
};
