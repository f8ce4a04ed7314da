/** The texts of the project views' confirmations and failure toasts. */
import { errorAnswerIn } from '$interfaces/local-server';

/** The name between double quotation marks, exactly as it is. */
function quoted(name: string): string {
	return `"${name}"`;
}

/** Deleting on the desktop removes the local copy only. */
export function localDeleteMessage(name: string, offline: boolean): string {
	const question = `Delete ${quoted(name)} from your local machine?`;
	if (offline) return question;
	return (
		`${question}\n\nIf this project exists on the web, it will be re-downloaded on the next sync. ` +
		'To permanently delete, remove it from the web app first.'
	);
}

/** Deleting on the web, or from the editor's list. */
export function permanentDeleteMessage(name: string): string {
	return `Delete ${quoted(name)}? This cannot be undone.`;
}

/** The body shows as the server's message when it is an error answer, else as it came. */
export function deleteRefusedToast(
	name: string,
	status: number,
	statusText: string,
	body: string
): string {
	const shown = errorAnswerIn(body)?.error ?? body;
	return `Failed to delete project ${quoted(name)}: ${status} ${statusText}\n${shown}`;
}

export function deleteFailedToast(name: string, error: unknown): string {
	const message = error instanceof Error ? error.message : '';
	return `An error occurred while deleting project ${quoted(name)}: ${message || 'Unknown error'}`;
}
