// A diagram made of cycles: a chain of N actors n0 -> n1 -> ... and an edge from every node
// back to n0, so N - 1 cycles of 2 to N nodes. Listing each in full would take time and
// space in the square of N; the validation must stay linear.
// Usage: node bench/cycles-document.mjs N > document.json

export function cyclesDocument(count) {
	const nodes = Array.from({ length: count }, (_, i) => ({
		id: `n${i}`,
		type: 'actor',
		position: { x: 0, y: 0 },
		data: { label: `N${i}` }
	}));
	const edges = [];
	for (let i = 0; i + 1 < count; i++)
		edges.push({ id: `c${i}`, source: `n${i}`, target: `n${i + 1}` });
	for (let i = 1; i < count; i++) edges.push({ id: `b${i}`, source: `n${i}`, target: 'n0' });
	return { nodes, edges };
}

if (
	typeof process !== 'undefined' &&
	process.argv[1] &&
	import.meta.url.endsWith(process.argv[1].split('/').pop())
) {
	process.stdout.write(JSON.stringify(cyclesDocument(Number(process.argv[2] ?? 4000))));
}
