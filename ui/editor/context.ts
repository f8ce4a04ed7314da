/**
 * What components may use of the world outside the page, handed down as one typed context:
 * messages to the user, whether the app runs inside the desktop host, local storage, and the
 * cloud synchroniser.
 * Components take these from here, never from the toast library, the runtime check or the
 * browser's storage directly; the app fills the context once (`ui/editor/page/app.ts`).
 */
import { createContext } from 'svelte';
import type { Readable } from 'svelte/store';
import type { SetupActions } from '$frame/setup/setup-wizard.svelte';
import type { SyncStatus } from '../sync/synchroniser';

export interface Notifier {
	error(message: string): void;
	success(message: string): void;
	info(message: string): void;
	warning(message: string): void;
}

/** The cloud synchroniser as views use it; its runs never throw. */
export interface SyncService {
	/** The one global sync status. */
	status: Readable<SyncStatus>;
	/** A full synchronisation. */
	syncAll(): Promise<void>;
	/** Back to "idle", then a push of this project (the indicator's Retry). */
	retry(projectId: string): Promise<void>;
}

export interface AppServices {
	notify: Notifier;
	/** Inside the desktop host. */
	desktop: boolean;
	/** Local storage, when the view has one. */
	storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | undefined;
	sync: SyncService;
	/** What the first-run setup wizard does outside itself. */
	setup: SetupActions;
}

export const [appServices, setAppServices] = createContext<AppServices>();
