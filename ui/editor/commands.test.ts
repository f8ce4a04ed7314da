import { describe, expect, it, vi } from 'vitest';
import { commandFor, keysLabel, runKey, type CommandPage, type KeyPress } from './commands';

const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({
	key,
	metaKey: false,
	ctrlKey: false,
	shiftKey: false,
	altKey: false,
	target: null,
	...mods
});

describe('the key handler', () => {
	it.each([
		['Ctrl+Z elsewhere', press('z', { ctrlKey: true }), false, 'undo'],
		['Cmd+Z on macOS', press('z', { metaKey: true }), true, 'undo'],
		['Ctrl+Z on macOS is no command', press('z', { ctrlKey: true }), true, null],
		['Shift+Ctrl+Z', press('Z', { ctrlKey: true, shiftKey: true }), false, 'redo'],
		['Ctrl+Y', press('y', { ctrlKey: true }), false, 'redo'],
		['Cmd+S', press('s', { metaKey: true }), true, 'save'],
		['L', press('l'), false, 'layout-mode'],
		['M', press('M', { shiftKey: false }), false, 'editor-mode'],
		['Shift+L is no command', press('L', { shiftKey: true }), false, null],
		['Alt+Ctrl+Z is no command', press('z', { ctrlKey: true, altKey: true }), false, null]
	])('%s', (_name, key, mac, id) => {
		expect(commandFor(key, mac)?.id ?? null).toBe(id);
	});

	it('leaves text fields their own keys and undo, but saves from them', () => {
		// Elements as the handler sees them: what `closest` finds around them.
		const element = (inside: string[]) =>
			({
				isContentEditable: false,
				closest: (selector: string) =>
					inside.some((part) => selector.split(', ').some((s) => s.includes(part))) ? {} : null
			}) as unknown as EventTarget;
		const input = element(['input']);
		const button = element(['dialog']);
		expect(commandFor(press('l', { target: input }), false)).toBeNull();
		expect(commandFor(press('z', { ctrlKey: true, target: input }), false)).toBeNull();
		expect(commandFor(press('s', { ctrlKey: true, target: input }), false)?.id).toBe('save');
		expect(commandFor(press('m', { target: button }), false)).toBeNull();
	});

	it('runs only enabled commands, and keeps the browser from acting on their keys', () => {
		const page: CommandPage = {
			canUndo: false,
			canRedo: true,
			saving: false,
			layoutMode: false,
			undo: vi.fn(),
			redo: vi.fn(),
			saveProject: vi.fn(async () => {}),
			toggleLayoutMode: vi.fn(),
			toggleEditorMode: vi.fn()
		};
		const keydown = (key: KeyPress) =>
			({ ...key, preventDefault: vi.fn() }) as unknown as KeyboardEvent;
		const undo = keydown(press('z', { ctrlKey: true }));
		runKey(undo, page, false);
		expect(page.undo).not.toHaveBeenCalled();
		expect(undo.preventDefault).toHaveBeenCalled();
		runKey(keydown(press('y', { ctrlKey: true })), page, false);
		expect(page.redo).toHaveBeenCalledOnce();
		const typed = keydown(press('a'));
		runKey(typed, page, false);
		expect(typed.preventDefault).not.toHaveBeenCalled();
	});

	it('shows keys as the platform writes them', () => {
		expect(keysLabel({ key: 'z', mod: true, shift: true }, true)).toBe('⌘⇧Z');
		expect(keysLabel({ key: 'z', mod: true, shift: true }, false)).toBe('Ctrl+Shift+Z');
		expect(keysLabel({ key: 'l' }, false)).toBe('L');
	});
});
