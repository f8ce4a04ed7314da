import { describe, expect, it } from 'vitest';
import { isNewerVersion } from './versions';

describe('isNewerVersion', () => {
	it.each([
		{ latest: '1.10.0', running: '1.9.3', newer: true },
		{ latest: '1.2', running: '1.2.0', newer: false },
		{ latest: '1.2.0', running: '1.2', newer: false },
		{ latest: '1.2.1', running: '1.2', newer: true },
		{ latest: '2.0.0', running: '1.99.99', newer: true },
		{ latest: '1.0.0', running: '1.0.1', newer: false },
		{ latest: '0.9.9', running: '1.0.0', newer: false },
		{ latest: '4.3.0', running: '4.3.0', newer: false },
		// Only the first three parts count.
		{ latest: '1.2.3.9', running: '1.2.3', newer: false },
		// The running version of a server that reports none.
		{ latest: '0.0.1', running: '0.0.0', newer: true },
		// Parts that are not numbers count as 0.
		{ latest: '1.x.5', running: '1.0.4', newer: true },
		{ latest: 'garbage', running: '0.0.0', newer: false }
	])('$latest against $running: $newer', ({ latest, running, newer }) => {
		expect(isNewerVersion(latest, running)).toBe(newer);
	});
});
