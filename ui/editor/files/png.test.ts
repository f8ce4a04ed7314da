import { describe, expect, it } from 'vitest';
import { boundsOf } from '../canvas/fit';
import { pngFrame } from './png';

describe('canvas picture frame', () => {
	it('frames the boxes with 10 % padding at pixel ratio 2', () => {
		const bounds = boundsOf([
			{ x: 100, y: 50, width: 200, height: 100 },
			{ x: 400, y: 250, width: 100, height: 50 }
		]);
		expect(bounds).toEqual({ x: 100, y: 50, width: 400, height: 250 });
		const frame = pngFrame(bounds!);
		// Framed area: 480 × 300 from (60, 25); the picture is twice that.
		expect(frame.width).toBe(960);
		expect(frame.height).toBe(600);
		expect(frame.viewport.zoom).toBe(2);
		// The framed area's top-left corner lands on the picture's.
		expect(60 * frame.viewport.zoom + frame.viewport.x).toBeCloseTo(0);
		expect(25 * frame.viewport.zoom + frame.viewport.y).toBeCloseTo(0);
	});

	it('has nothing to frame without boxes', () => {
		expect(boundsOf([])).toBeNull();
	});

	it('keeps a degenerate box drawable', () => {
		const frame = pngFrame({ x: 10, y: 10, width: 0, height: 0 });
		expect(frame.width).toBeGreaterThan(0);
		expect(Number.isFinite(frame.viewport.x)).toBe(true);
		expect(frame.viewport.zoom).toBeLessThanOrEqual(2);
	});
});
