/**
 * A key-value store file of the desktop host (a JSON object in the app's data folder), opened
 * through the host bridge. Changes stay in the host's memory until `save` writes the file, so
 * the keys changed together reach the disk together.
 */
import { invokeHost, type HostCallName, type HostCalls } from './host-bridge';

export interface KeyValueStore {
	/** The value under `key`, or undefined when there is none. */
	get(key: string): Promise<unknown>;
	set(key: string, value: unknown): Promise<void>;
	delete(key: string): Promise<void>;
	save(): Promise<void>;
}

type Invoke = <N extends HostCallName>(
	name: N,
	args: HostCalls[N]['args']
) => Promise<HostCalls[N]['answer']>;

/** Opens (creating when missing) the store file at `path`, relative to the app's data folder. */
export async function openHostStore(
	path: string,
	invoke: Invoke = invokeHost
): Promise<KeyValueStore> {
	const rid = await invoke('store:load', { path, autoSave: false });
	return {
		async get(key) {
			const answer = await invoke('store:get', { rid, key });
			return answer?.exists ? answer.value : undefined;
		},
		async set(key, value) {
			await invoke('store:set', { rid, key, value });
		},
		async delete(key) {
			await invoke('store:delete', { rid, key });
		},
		async save() {
			await invoke('store:save', { rid });
		}
	};
}
