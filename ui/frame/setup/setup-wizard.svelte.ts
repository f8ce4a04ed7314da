/**
 * The first-run setup wizard's state: welcome, the desktop sign-in, the Claude Code registration,
 * then the local server is told that set-up is complete.
 */
import type { LoginResult } from '../session/desktop-session';
import { SignInForm } from '../session/sign-in-form.svelte';

/** What the wizard does outside itself (the app's are in ui/editor/page/app.ts). */
export interface SetupActions {
	/** The cloud service's host name, as shown to people. */
	cloudHost: string;
	/** The desktop sign-in. */
	login(email: string, password: string): Promise<LoginResult>;
	/** Registers the product with Claude Code through the host; fails with the host's text. */
	configureClaudeCode(): Promise<unknown>;
	/** Tells the local server that set-up is complete. */
	completeSetup(): Promise<void>;
}

export type SetupStep = 1 | 2 | 3;
export type ConfigureState = 'idle' | 'success' | 'error';

export class SetupWizardState {
	step = $state<SetupStep>(1);
	configureState = $state<ConfigureState>('idle');
	configureError = $state('');
	/** The sign-in of step 2. */
	readonly form: SignInForm;
	signedIn = $state(false);

	#actions: SetupActions;
	#onComplete: () => void;
	#finishing = false;

	constructor(actions: SetupActions, onComplete: () => void, startStep: SetupStep = 1) {
		this.#actions = actions;
		this.#onComplete = onComplete;
		this.step = startStep;
		this.form = new SignInForm((email, password) => actions.login(email, password));
	}

	get cloudHost(): string {
		return this.#actions.cloudHost;
	}

	/** "Get Started". */
	begin(): void {
		if (this.step === 1) this.step = 2;
	}

	/** "Skip for now", or "Continue" once signed in. */
	toClaudeCode(): void {
		if (this.step === 2) this.step = 3;
	}

	async signIn(): Promise<void> {
		if (await this.form.submit()) this.signedIn = true;
	}

	/** "Configure Claude Code" or "Retry". */
	async configure(): Promise<void> {
		this.configureState = 'idle';
		this.configureError = '';
		try {
			await this.#actions.configureClaudeCode();
			this.configureState = 'success';
		} catch (error) {
			this.configureState = 'error';
			this.configureError = error instanceof Error ? error.message : String(error);
		}
	}

	/** "Open Pelorant" or "Skip": a failed set-up-complete request does not hold the user back. */
	async finish(): Promise<void> {
		if (this.step !== 3 || this.#finishing) return;
		this.#finishing = true;
		try {
			await this.#actions.completeSetup();
		} catch (error) {
			console.warn('[Pelorant] Could not record that set-up is complete:', error);
		}
		this.#onComplete();
	}
}
