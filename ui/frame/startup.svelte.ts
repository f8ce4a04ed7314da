/**
 * The desktop start-up sequence the root layout runs once per page load: ask the local server
 * whether this is the first launch (then the setup wizard runs first), start the desktop
 * session, start a full synchronisation in the background, then show the page.
 */

export interface StartupSteps {
	/** Whether the local server reports a first launch; false when it cannot be asked. */
	firstLaunch(): Promise<boolean>;
	/** Starts the desktop session (loading its module first). */
	startSession(): Promise<unknown>;
	/** One full synchronisation; its outcome is only logged. */
	syncAll(): Promise<void>;
}

export type StartupPhase = 'checking' | 'wizard' | 'session' | 'ready';

export class DesktopStartup {
	statusKnown = $state(false);
	firstLaunch = $state(false);
	sessionReady = $state(false);

	readonly phase: StartupPhase = $derived(
		!this.statusKnown
			? 'checking'
			: this.firstLaunch
				? 'wizard'
				: this.sessionReady
					? 'ready'
					: 'session'
	);

	#steps: StartupSteps;
	#sessionStarted = false;

	constructor(steps: StartupSteps) {
		this.#steps = steps;
	}

	async run(): Promise<void> {
		this.firstLaunch = await this.#steps.firstLaunch().catch(() => false);
		this.statusKnown = true;
		if (!this.firstLaunch) await this.#startSession();
	}

	/** The setup wizard finished. */
	async wizardDone(): Promise<void> {
		this.firstLaunch = false;
		await this.#startSession();
	}

	async #startSession() {
		if (this.#sessionStarted) return;
		this.#sessionStarted = true;
		try {
			await this.#steps.startSession();
		} catch (error) {
			console.error('[Pelorant] Desktop auth init failed:', error);
			this.sessionReady = true;
			return;
		}
		this.sessionReady = true;
		this.#steps.syncAll().catch((error: unknown) => {
			console.warn('[Pelorant] Background sync failed:', error);
		});
	}
}
