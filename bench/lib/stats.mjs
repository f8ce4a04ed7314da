// Timing helpers for benchmarks: repeated runs, order statistics.

export function timeRuns(fn, runs) {
	const times = [];
	for (let i = 0; i < runs; i++) {
		const start = performance.now();
		fn();
		times.push(performance.now() - start);
	}
	return times.sort((a, b) => a - b);
}

export const percentile = (sorted, p) =>
	sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
export const median = (sorted) => percentile(sorted, 50);
export const ms = (value, digits = 2) => `${value.toFixed(digits)} ms`;

/**
 * Medians of several measures timed in turn within each round (after three warm-up
 * rounds), so a busy machine weighs on all of them alike. Answers them in the measures'
 * order.
 */
export function mediansInTurn(measures, rounds) {
	const times = Object.keys(measures).map(() => []);
	const fns = Object.values(measures);
	for (let round = -3; round < rounds; round++) {
		fns.forEach((fn, i) => {
			const start = performance.now();
			fn();
			const took = performance.now() - start;
			if (round >= 0) times[i].push(took);
		});
	}
	return times.map((list) => median(list.sort((a, b) => a - b)));
}
