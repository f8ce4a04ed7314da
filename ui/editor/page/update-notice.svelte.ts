/**
 * The update notice of the desktop app: a few seconds after the page opens, the version the
 * cloud service offers is compared with the running one; a newer one shows the banner.
 */
import { checkForUpdate, downloadAddress } from './update-check';

export const UPDATE_CHECK_DELAY_MS = 3000;

export interface UpdateNoticeOptions {
	localBase: string;
	cloudBase: string;
	/** Asks the desktop host to open an address in the system browser. */
	openUrl?(url: string): Promise<unknown>;
	error(message: string): void;
}

export class UpdateNotice {
	/** The newer version the check found; null when none (or dismissed). */
	version = $state<string | null>(null);
	readonly #options: UpdateNoticeOptions;
	#timer: ReturnType<typeof setTimeout> | undefined;
	#stopped = false;

	constructor(options: UpdateNoticeOptions) {
		this.#options = options;
	}

	start(): void {
		this.#stopped = false;
		this.#timer = setTimeout(() => void this.#check(), UPDATE_CHECK_DELAY_MS);
	}

	async #check(): Promise<void> {
		this.#timer = undefined;
		const latest = await checkForUpdate(this.#options);
		if (latest && !this.#stopped) this.version = latest;
	}

	/** "Download & Install": the download page in the system browser. */
	async install(): Promise<void> {
		try {
			await this.#options.openUrl?.(downloadAddress(this.#options.cloudBase));
		} catch (error) {
			this.#options.error(
				(error instanceof Error && error.message) || 'Could not open the download page'
			);
		}
	}

	dismiss(): void {
		this.version = null;
	}

	destroy(): void {
		this.#stopped = true;
		clearTimeout(this.#timer);
		this.#timer = undefined;
	}
}
