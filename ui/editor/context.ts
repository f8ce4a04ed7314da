/**
 * What components may use of the world outside the page, handed down as one typed context:
 * messages to the user, whether the app runs inside the desktop host, and local storage.
 * Components take these from here, never from the toast library, the runtime check or the
 * browser's storage directly; the app fills the context once (`ui/editor/page/app.ts`).
 */
import { createContext } from 'svelte';

export interface Notifier {
	error(message: string): void;
	success(message: string): void;
	info(message: string): void;
	warning(message: string): void;
}

export interface AppServices {
	notify: Notifier;
	/** Inside the desktop host. */
	desktop: boolean;
	/** Local storage, when the view has one. */
	storage: Pick<Storage, 'getItem' | 'setItem' | 'removeItem'> | undefined;
}

export const [appServices, setAppServices] = createContext<AppServices>();
