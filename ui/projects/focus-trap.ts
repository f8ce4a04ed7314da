/** Keeps Tab and Shift+Tab inside a dialog: past the last focusable element comes the first. */

const FOCUSABLE = [
	'a[href]',
	'button:not([disabled])',
	'input:not([disabled])',
	'select:not([disabled])',
	'textarea:not([disabled])',
	'[tabindex]:not([tabindex="-1"])'
].join(',');

/** Handles a keydown inside `container`; returns whether it moved the focus. */
export function cycleFocus(container: HTMLElement, event: KeyboardEvent): boolean {
	if (event.key !== 'Tab') return false;
	const items = [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
		(element) => element.getClientRects().length > 0
	);
	event.preventDefault();
	if (items.length === 0) return true;
	const current = items.indexOf(document.activeElement as HTMLElement);
	const step = event.shiftKey ? -1 : 1;
	const next = current === -1 ? (event.shiftKey ? items.length - 1 : 0) : current + step;
	items[(next + items.length) % items.length]?.focus();
	return true;
}

/**
 * A modal dialog's keys: Escape calls `onEscape`, Tab and Shift+Tab cycle inside `container`.
 * Handled keys go no further, so a dialog underneath does not react to them too.
 */
export function dialogKeydown(
	container: HTMLElement,
	event: KeyboardEvent,
	onEscape: () => void
): void {
	if (event.key === 'Escape') {
		event.preventDefault();
		event.stopPropagation();
		onEscape();
		return;
	}
	if (cycleFocus(container, event)) event.stopPropagation();
}
