import { describe, expect, it } from 'vitest';
import { minimapFrame, toMinimap, visibleBox } from './minimap';

describe('the minimap frame', () => {
	it('shows the nodes and the view together, centred, with a 5 px margin', () => {
		// A 2000 × 1000 diagram, the view (1000 × 500 at zoom 1) inside it.
		const view = visibleBox({ x: -500, y: -250, zoom: 1 }, 1000, 500);
		expect(view).toEqual({ x: 500, y: 250, width: 1000, height: 500 });
		const frame = minimapFrame({ x: 0, y: 0, width: 2000, height: 1000 }, view, 200, 150);
		// 10 diagram units per pixel across: the width decides.
		expect(frame.viewScale).toBe(10);
		// The margins make the height decide: 1,600 diagram units onto 150 px.
		expect(toMinimap(frame, { x: 0, y: 0, width: 2000, height: 1000 })).toEqual({
			x: 6.25,
			y: 28.125,
			width: 187.5,
			height: 93.75
		});
	});

	it('grows with a view that leaves the diagram, and works without nodes', () => {
		const far = visibleBox({ x: 5000, y: 0, zoom: 0.5 }, 1000, 500);
		expect(far).toEqual({ x: -10000, y: -0, width: 2000, height: 1000 });
		const frame = minimapFrame({ x: 0, y: 0, width: 100, height: 100 }, far, 200, 150);
		const node = toMinimap(frame, { x: 0, y: 0, width: 100, height: 100 });
		const view = toMinimap(frame, far);
		expect(view.x).toBeLessThan(node.x);
		expect(node.x + node.width).toBeLessThanOrEqual(200);
		expect(minimapFrame(null, far, 200, 150).viewScale).toBe(10);
	});
});
