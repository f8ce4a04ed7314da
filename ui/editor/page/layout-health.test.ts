import { afterEach, describe, expect, it, vi } from 'vitest';
import type { DiagramNode } from '$interfaces/diagram';
import { testEngine } from '$engine/testing';
import { correctedLayout, NOTICE_DELAY_MS } from './layout-health';

const node = (id: string, x: number, y: number): DiagramNode => ({
	id,
	type: 'datapoint',
	position: { x, y },
	data: { label: id }
});

describe('layout health check on opening', () => {
	afterEach(() => vi.useRealTimers());

	it('re-lays a single-column project and tells so half a second later', () => {
		vi.useFakeTimers();
		const engine = testEngine();
		// 9 of 12 nodes at x = 0, 3 at x = 150: 75 % within 100 of the smallest x, 150 wide.
		const nodes = Array.from({ length: 12 }, (_, i) => node(`n${i}`, i < 9 ? 0 : 150, i * 120));
		// Drawn side to side; laid out top-down, they meet bottom to top.
		const edges = [
			{
				id: 'e',
				source: 'n0',
				target: 'n1',
				sourceHandle: 'source-right',
				targetHandle: 'target-left'
			}
		];
		const notices: string[] = [];
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		const result = correctedLayout(
			nodes,
			edges,
			(n) => notices.push(n),
			() => engine
		);
		expect(Object.keys(result?.positions ?? {})).toHaveLength(12);
		expect(result?.handles).toEqual({
			e: { sourceHandle: 'source-bottom', targetHandle: 'target-top' }
		});
		expect(notices).toEqual([]);
		vi.advanceTimersByTime(NOTICE_DELAY_MS);
		expect(notices).toHaveLength(1);
		const lines = notices[0]?.split('\n') ?? [];
		expect(lines.slice(0, 2)).toEqual([
			'Layout auto-corrected:',
			'75% of nodes in a single column (150px wide)'
		]);
		expect(lines.at(-1)).toMatch(/^You can undo with (Cmd|Ctrl)\+Z\.$/);
		warn.mockRestore();
	});

	it('leaves a well spread project alone', () => {
		const engine = testEngine();
		const nodes = Array.from({ length: 12 }, (_, i) => node(`n${i}`, (i % 4) * 300, i * 50));
		const edges = [{ id: 'e', source: 'n0', target: 'n1' }];
		const notify = vi.fn();
		const result = correctedLayout(nodes, edges, notify, () => engine);
		expect(result).toBeNull();
		expect(notify).not.toHaveBeenCalled();
	});
});
