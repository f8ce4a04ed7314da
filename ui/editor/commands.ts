/**
 * The editor's commands: one row per command, read by the window's key handler and by the
 * buttons that offer the same command (with its key shown beside the label).
 */

/** What the commands act on: the editor page. */
export interface CommandPage {
	readonly canUndo: boolean;
	readonly canRedo: boolean;
	readonly saving: boolean;
	readonly layoutMode: boolean;
	undo(): void;
	redo(): void;
	saveProject(): Promise<void>;
	readonly selectedNodeId: string | null;
	toggleLayoutMode(): void;
	toggleEditorMode(): void;
	duplicateSelectedNode(): void;
	deleteSelectedNode(): void;
	addShortcutNode(key: 'd' | 'c' | 't'): void;
	/** The specification file (asking first in strict mode when validation forbids it). */
	exportJson?(): void;
	toggleTrace(): void;
	escape(): void;
	openQuickFind(): void;
	/** Shows or hides the list of every shortcut. */
	toggleShortcuts(): void;
}

/** A key combination; `mod` is Cmd on macOS and Ctrl elsewhere. */
export interface Keys {
	/** `KeyboardEvent.key` in lower case. */
	key: string;
	mod?: boolean;
	shift?: boolean;
	/** The key is typed with or without Shift, whichever the keyboard needs ("?"). */
	anyShift?: boolean;
}

export interface Command {
	id: string;
	label: string;
	/** The keys that run it; the first is the one shown. */
	kbd: Keys[];
	isEnabled(page: CommandPage): boolean;
	run(page: CommandPage): void;
}

export const commands: readonly Command[] = [
	{
		id: 'undo',
		label: 'Undo',
		kbd: [{ key: 'z', mod: true }],
		isEnabled: (page) => page.canUndo,
		run: (page) => page.undo()
	},
	{
		id: 'redo',
		label: 'Redo',
		kbd: [
			{ key: 'z', mod: true, shift: true },
			{ key: 'y', mod: true }
		],
		isEnabled: (page) => page.canRedo,
		run: (page) => page.redo()
	},
	{
		id: 'save',
		label: 'Save',
		kbd: [{ key: 's', mod: true }, { key: 's' }],
		isEnabled: (page) => !page.saving,
		run: (page) => void page.saveProject()
	},
	{
		id: 'duplicate',
		label: 'Duplicate',
		kbd: [{ key: 'd', mod: true }],
		isEnabled: (page) => page.selectedNodeId !== null,
		run: (page) => page.duplicateSelectedNode()
	},
	{
		id: 'trace',
		label: 'Element Trace',
		kbd: [{ key: 't', shift: true }],
		isEnabled: (page) => page.selectedNodeId !== null,
		run: (page) => page.toggleTrace()
	},
	{
		id: 'layout-mode',
		label: 'Layout Mode',
		kbd: [{ key: 'l' }],
		isEnabled: () => true,
		run: (page) => page.toggleLayoutMode()
	},
	{
		id: 'editor-mode',
		label: 'Switch Mode',
		kbd: [{ key: 'm' }],
		isEnabled: () => true,
		run: (page) => page.toggleEditorMode()
	},
	{
		id: 'add-datapoint',
		label: 'Add Data Point',
		kbd: [{ key: 'd' }],
		isEnabled: (page) => !page.layoutMode,
		run: (page) => page.addShortcutNode('d')
	},
	{
		id: 'add-component',
		label: 'Add Component',
		kbd: [{ key: 'c' }],
		isEnabled: (page) => !page.layoutMode,
		run: (page) => page.addShortcutNode('c')
	},
	{
		id: 'add-transform',
		label: 'Add Transform',
		kbd: [{ key: 't' }],
		isEnabled: (page) => !page.layoutMode,
		run: (page) => page.addShortcutNode('t')
	},
	{
		id: 'export-json',
		label: 'Export JSON',
		kbd: [{ key: 'e' }],
		isEnabled: () => true,
		run: (page) => page.exportJson?.()
	},
	{
		id: 'delete',
		label: 'Delete',
		kbd: [{ key: 'backspace' }, { key: 'delete' }],
		isEnabled: (page) => !page.layoutMode && page.selectedNodeId !== null,
		run: (page) => page.deleteSelectedNode()
	},
	{
		id: 'quick-find',
		label: 'Find a Node',
		kbd: [
			{ key: 'f', mod: true },
			{ key: 'k', mod: true }
		],
		isEnabled: () => true,
		run: (page) => page.openQuickFind()
	},
	{
		id: 'shortcuts',
		label: 'Keyboard Shortcuts',
		kbd: [{ key: '?', anyShift: true }],
		isEnabled: () => true,
		run: (page) => page.toggleShortcuts()
	},
	{
		id: 'escape',
		label: 'Close / Deselect',
		kbd: [{ key: 'escape' }],
		isEnabled: () => true,
		run: (page) => page.escape()
	}
];

export function command(id: string): Command {
	const found = commands.find((row) => row.id === id);
	if (!found) throw new Error(`no command "${id}"`);
	return found;
}

/** Whether the platform's command key is Cmd. */
export function isMac(
	platform = typeof navigator === 'undefined' ? '' : navigator.platform
): boolean {
	return /Mac|iPhone|iPad/.test(platform);
}

/** The keys as a person reads them: "⌘⇧Z" on macOS, "Ctrl+Shift+Z" elsewhere, "L" alone. */
const keyNames: Readonly<Record<string, { mac: string; other: string }>> = {
	backspace: { mac: '⌫', other: 'Backspace' },
	delete: { mac: '⌦', other: 'Delete' },
	escape: { mac: 'Esc', other: 'Esc' },
	enter: { mac: '↩', other: 'Enter' }
};

export function keysLabel(keys: Keys, mac = isMac()): string {
	const named = Object.hasOwn(keyNames, keys.key) ? keyNames[keys.key] : undefined;
	const key = named ? named[mac ? 'mac' : 'other'] : keys.key.toUpperCase();
	if (mac) return `${keys.mod ? '⌘' : ''}${keys.shift ? '⇧' : ''}${key}`;
	return [keys.mod ? 'Ctrl' : '', keys.shift ? 'Shift' : '', key].filter(Boolean).join('+');
}

/** The shown keys of a command. */
export function kbdOf(id: string, mac = isMac()): string {
	const keys = command(id).kbd[0];
	return keys ? keysLabel(keys, mac) : '';
}

/** The part of a key event the handler reads. */
export interface KeyPress {
	key: string;
	metaKey: boolean;
	ctrlKey: boolean;
	shiftKey: boolean;
	altKey: boolean;
	target: EventTarget | null;
	defaultPrevented?: boolean;
}

function matches(keys: Keys, press: KeyPress, mac: boolean): boolean {
	const mod = mac ? press.metaKey : press.ctrlKey;
	const otherMod = mac ? press.ctrlKey : press.metaKey;
	if (press.key.toLowerCase() !== keys.key) return false;
	if (press.altKey || otherMod) return false;
	if (mod !== Boolean(keys.mod)) return false;
	return keys.anyShift === true || press.shiftKey === Boolean(keys.shift);
}

/** A field where keys type text (and Cmd/Ctrl+Z undoes typing). */
function isTextField(target: EventTarget | null): boolean {
	if (!target || typeof (target as Element).closest !== 'function') return false;
	const element = target as HTMLElement;
	if (element.isContentEditable) return true;
	return element.closest('input, textarea, select, [contenteditable="true"]') !== null;
}

function inDialog(target: EventTarget | null): boolean {
	if (!target || typeof (target as Element).closest !== 'function') return false;
	return (target as Element).closest('[role="dialog"], [role="alertdialog"], dialog') !== null;
}

/**
 * The command a key press runs, if any. In a text field only the commands with the command
 * key other than undo and redo apply (the field keeps its own undo); a dialog open on the
 * page takes keys for itself.
 */
export function commandFor(press: KeyPress, mac = isMac()): Command | null {
	if (press.defaultPrevented || inDialog(press.target)) return null;
	const inField = isTextField(press.target);
	for (const row of commands) {
		const keys = row.kbd.find((k) => matches(k, press, mac));
		if (!keys) continue;
		if (inField && (!keys.mod || row.id === 'undo' || row.id === 'redo')) return null;
		return row;
	}
	return null;
}

/** The window's key handler: runs the command of a key press when it is enabled. */
export function runKey(event: KeyboardEvent, page: CommandPage, mac = isMac()): void {
	if (event.key === 'Escape' && !event.defaultPrevented && isTextField(event.target)) {
		// Escape in a field only leaves the field.
		(event.target as HTMLElement).blur();
		return;
	}
	const row = commandFor(event, mac);
	if (!row) return;
	event.preventDefault();
	if (row.isEnabled(page)) row.run(page);
}
