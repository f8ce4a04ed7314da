/**
 * The desktop sign-in form's state, shared by the sign-in screen and the setup wizard: both
 * fields are needed, a sign-in runs at most once at a time, and a refusal says why.
 */
import type { LoginResult } from './desktop-session';

export class SignInForm {
	email = $state('');
	password = $state('');
	error = $state('');
	/** A sign-in call runs. */
	busy = $state(false);
	readonly filled = $derived(this.email !== '' && this.password !== '');

	#login: (email: string, password: string) => Promise<LoginResult>;

	constructor(login: (email: string, password: string) => Promise<LoginResult>) {
		this.#login = login;
	}

	/** Signs in with the fields; true when that succeeded, otherwise `error` says why. */
	async submit(): Promise<boolean> {
		if (this.busy) return false;
		this.error = '';
		if (!this.filled) {
			this.error = 'Email and password are required.';
			return false;
		}
		this.busy = true;
		try {
			const result = await this.#login(this.email, this.password);
			if (!result.success) this.error = result.error || 'Sign in failed.';
			return result.success;
		} finally {
			this.busy = false;
		}
	}

	/** Enter in a field submits a complete form and nothing else. */
	enterSubmits(event: KeyboardEvent, submit: () => void): void {
		if (event.key !== 'Enter') return;
		event.preventDefault();
		if (this.filled) submit();
	}
}
