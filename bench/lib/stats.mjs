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
