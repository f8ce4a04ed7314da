import { describe, expect, it, vi } from 'vitest';
import { commandFor, kbdOf, keysLabel, runKey, type CommandPage, type KeyPress } from './commands';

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
		['Alt+Ctrl+Z is no command', press('z', { ctrlKey: true, altKey: true }), false, null],
		['S alone saves too', press('s'), false, 'save'],
		['Ctrl+D duplicates', press('d', { ctrlKey: true }), false, 'duplicate'],
		['Cmd+D on macOS duplicates', press('d', { metaKey: true }), true, 'duplicate'],
		['Ctrl+T is no command', press('t', { ctrlKey: true }), false, null],
		['Shift+T is the trace', press('T', { shiftKey: true }), false, 'trace'],
		['Shift+D is no command', press('D', { shiftKey: true }), false, null],
		['D adds a data point', press('d'), false, 'add-datapoint'],
		['D with Caps Lock too', press('D'), false, 'add-datapoint'],
		['C adds a component', press('c'), false, 'add-component'],
		['T adds a transform', press('t'), false, 'add-transform'],
		['E exports', press('e'), false, 'export-json'],
		['Backspace deletes', press('Backspace'), false, 'delete'],
		['Delete deletes', press('Delete'), true, 'delete'],
		['Ctrl+Backspace is no command', press('Backspace', { ctrlKey: true }), false, null],
		['Escape', press('Escape'), false, 'escape'],
		['a plain letter of no command', press('q'), false, null],
		['Ctrl+F finds', press('f', { ctrlKey: true }), false, 'quick-find'],
		['Cmd+K finds', press('k', { metaKey: true }), true, 'quick-find'],
		['F alone is no command', press('f'), false, null],
		['? typed with Shift', press('?', { shiftKey: true }), false, 'shortcuts'],
		['? typed without Shift', press('?'), true, 'shortcuts']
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

	const stubPage = (fields: Partial<CommandPage> = {}): CommandPage => ({
		canUndo: false,
		canRedo: true,
		saving: false,
		layoutMode: false,
		selectedNodeId: null,
		undo: vi.fn(),
		redo: vi.fn(),
		saveProject: vi.fn(async () => {}),
		toggleLayoutMode: vi.fn(),
		toggleEditorMode: vi.fn(),
		duplicateSelectedNode: vi.fn(),
		deleteSelectedNode: vi.fn(),
		addShortcutNode: vi.fn(),
		exportJson: vi.fn(),
		toggleTrace: vi.fn(),
		escape: vi.fn(),
		openQuickFind: vi.fn(),
		toggleShortcuts: vi.fn(),
		...fields
	});
	const keydown = (key: KeyPress) =>
		({ ...key, preventDefault: vi.fn() }) as unknown as KeyboardEvent;

	it.each([
		['D', press('d'), false, 'addShortcutNode'],
		['T', press('t'), false, 'addShortcutNode'],
		['Backspace', press('Backspace'), false, 'deleteSelectedNode'],
		['Delete', press('Delete'), false, 'deleteSelectedNode'],
		['L', press('l'), true, 'toggleLayoutMode'],
		['M', press('m'), true, 'toggleEditorMode'],
		['E', press('e'), true, 'exportJson'],
		['Escape', press('Escape'), true, 'escape']
	] as const)('%s in layout mode %s: runs %s only outside layout mode', (_name, key, runs, op) => {
		for (const layoutMode of [false, true]) {
			const page = stubPage({ layoutMode, selectedNodeId: 'n' });
			runKey(keydown(key), page, false);
			expect(page[op]).toHaveBeenCalledTimes(layoutMode && !runs ? 0 : 1);
		}
	});

	it('acts on the selected node only when there is one', () => {
		for (const key of [
			press('d', { ctrlKey: true }),
			press('T', { shiftKey: true }),
			press('Delete')
		]) {
			const none = stubPage();
			const event = keydown(key);
			runKey(event, none, false);
			expect(event.preventDefault).toHaveBeenCalled();
			const chosen = stubPage({ selectedNodeId: 'n' });
			runKey(keydown(key), chosen, false);
			const ran = [chosen.duplicateSelectedNode, chosen.toggleTrace, chosen.deleteSelectedNode];
			expect(ran.filter((op) => vi.mocked(op).mock.calls.length === 1)).toHaveLength(1);
			for (const op of [none.duplicateSelectedNode, none.toggleTrace, none.deleteSelectedNode])
				expect(op).not.toHaveBeenCalled();
		}
	});

	it('types into a field and only leaves it on Escape', () => {
		// A field as the handler sees it: inside an input, and able to give up the focus.
		const field = {
			isContentEditable: false,
			closest: (selector: string) => (selector.includes('input') ? {} : null),
			blur: vi.fn()
		} as unknown as HTMLElement;
		const page = stubPage({ selectedNodeId: 'n' });
		for (const key of ['d', 'c', 't', 'e', 's', 'l', 'm', 'Backspace', 'Delete']) {
			const event = keydown(press(key, { target: field }));
			runKey(event, page, false);
			expect(event.preventDefault).not.toHaveBeenCalled();
		}
		expect(field.blur).not.toHaveBeenCalled();
		runKey(keydown(press('Escape', { target: field })), page, false);
		expect(field.blur).toHaveBeenCalledOnce();
		expect(page.escape).not.toHaveBeenCalled();
		for (const op of [page.addShortcutNode, page.deleteSelectedNode, page.saveProject])
			expect(op).not.toHaveBeenCalled();
	});

	it('runs only enabled commands, and keeps the browser from acting on their keys', () => {
		const page = stubPage();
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
		expect(kbdOf('duplicate', true)).toBe('⌘D');
		expect(kbdOf('duplicate', false)).toBe('Ctrl+D');
		expect(kbdOf('delete', true)).toBe('⌫');
	});
});
