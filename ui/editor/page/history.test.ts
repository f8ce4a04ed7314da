import { describe, expect, it } from 'vitest';
import type { DiagramNode, DocumentPatch } from '$interfaces/diagram';
import { BURST_MS, History } from './history.svelte';

const node = (id: string, label: string): DiagramNode => ({
	id,
	type: 'datapoint',
	position: { x: 0, y: 0 },
	data: { label }
});
const step = (id: string, label: string, at: number, key?: string) => ({
	forward: { upsertNodes: [node(id, label)] } as DocumentPatch,
	inverse: { upsertNodes: [node(id, `before ${label}`)] } as DocumentPatch,
	key,
	at
});

describe('History', () => {
	it('keeps the newest steps up to its bound', () => {
		const history = new History(3);
		for (let i = 0; i < 5; i++) history.record(step('a', `${i}`, i * 10_000));
		expect(history.size).toBe(3);
		const undone = [history.undo(), history.undo(), history.undo()].map(
			(s) => s?.forward.upsertNodes?.[0]?.data.label
		);
		expect(undone).toEqual(['4', '3', '2']);
		expect(history.undo()).toBeNull();
	});

	it.each([
		['same key, same record, quickly', 'typing', 'a', BURST_MS - 1, 1],
		['same key, too late', 'typing', 'a', BURST_MS, 2],
		['same key, another record', 'typing', 'b', 10, 2],
		['no key', undefined, 'a', 10, 2]
	])('a burst joins one step: %s', (_name, key, id, gap, steps) => {
		const history = new History();
		history.record(step('a', 'A1', 0, 'typing'));
		history.record(step(id, 'A2', gap, key));
		expect(history.size).toBe(steps);
		if (steps === 1) {
			// The joined step goes from before the first edit to after the last.
			const joined = history.undo()!;
			expect(joined.inverse.upsertNodes?.[0]?.data.label).toBe('before A1');
			expect(joined.forward.upsertNodes?.[0]?.data.label).toBe('A2');
		}
	});

	it('a new change ends the redo list; a change from outside ends the steps under it', () => {
		const history = new History();
		history.record(step('a', 'A', 0));
		history.record(step('b', 'B', 10_000));
		history.record(step('c', 'C', 20_000));
		history.undo();
		expect(history.canRedo).toBe(true);
		history.record(step('d', 'D', 30_000));
		expect(history.canRedo).toBe(false);
		history.forgetTouching(new Set(['b']));
		expect(history.size).toBe(1); // only "d", newer than the step over "b"
		expect(history.undo()?.forward.upsertNodes?.[0]?.id).toBe('d');
	});
});
