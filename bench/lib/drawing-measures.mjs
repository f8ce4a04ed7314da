// Measures of a layered drawing read from its geometry alone, so that two layout engines
// are judged by the same rules: the crossings between edges, and the network-simplex cost
// (the sum over the edges of the ranks they span). Drawings run top to bottom.

/**
 * Edge crossings. Each edge is the polyline through its route's inner points, ended at
 * the centres of its two nodes (the same lines as the drawn ones). Between two
 * neighbouring heights where anything bends or ends, every edge is one straight piece;
 * two pieces cross when their order at the top is the opposite of their order at the
 * bottom. Pieces meeting at a common end do not cross.
 */
export function countCrossings(centres, edges) {
	const lines = [];
	const heights = new Set();
	for (const edge of edges) {
		const points = [
			centres.get(edge.source),
			...edge.points.slice(1, -1),
			centres.get(edge.target)
		];
		if (points[0].y > points[points.length - 1].y) points.reverse();
		lines.push(points);
		for (const p of points) heights.add(p.y);
	}
	const levels = [...heights].sort((a, b) => a - b);
	const levelOf = new Map(levels.map((y, i) => [y, i]));
	const gaps = levels.map(() => []);
	for (const points of lines) {
		for (let k = 0; k + 1 < points.length; k++) {
			const p = points[k];
			const q = points[k + 1];
			if (p.y === q.y) continue;
			const xAt = (y) => p.x + ((q.x - p.x) * (y - p.y)) / (q.y - p.y);
			for (let i = levelOf.get(p.y); i < levelOf.get(q.y); i++) {
				gaps[i].push([
					i === levelOf.get(p.y) ? p.x : xAt(levels[i]),
					i + 1 === levelOf.get(q.y) ? q.x : xAt(levels[i + 1])
				]);
			}
		}
	}
	let crossings = 0;
	for (const pieces of gaps) {
		pieces.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
		crossings += inversions(pieces.map((piece) => piece[1]));
	}
	return crossings;
}

// Pairs i < j with values[i] > values[j] (strictly), by merge sort.
function inversions(values) {
	if (values.length < 2) return 0;
	const middle = values.length >> 1;
	const left = values.slice(0, middle);
	const right = values.slice(middle);
	let count = inversions(left) + inversions(right);
	let i = 0;
	let j = 0;
	let k = 0;
	while (i < left.length && j < right.length) {
		if (right[j] < left[i]) {
			count += left.length - i;
			values[k++] = right[j++];
		} else values[k++] = left[i++];
	}
	while (i < left.length) values[k++] = left[i++];
	while (j < right.length) values[k++] = right[j++];
	return count;
}

/**
 * The network-simplex cost: the sum over the edges of the number of ranks each spans.
 * Ranks are read from the heights of the node centres: consecutive occupied heights are
 * as many ranks apart as rank separations fit between the two ranks' boxes.
 */
export function rankingCost(nodes, centres, edges, rankSeparation) {
	const tallest = new Map();
	for (const node of nodes) {
		const y = centres.get(node.id).y;
		tallest.set(y, Math.max(tallest.get(y) ?? 0, node.height));
	}
	const levels = [...tallest.keys()].sort((a, b) => a - b);
	const rankAt = new Map();
	let rank = 0;
	levels.forEach((y, i) => {
		if (i > 0) {
			const y0 = levels[i - 1];
			const free = y - y0 - tallest.get(y0) / 2 - tallest.get(y) / 2;
			rank += Math.max(1, Math.round(free / rankSeparation));
		}
		rankAt.set(y, rank);
	});
	const seen = new Set();
	let cost = 0;
	for (const edge of edges) {
		const key = `${edge.source}>${edge.target}`;
		if (edge.source === edge.target || seen.has(key)) continue;
		seen.add(key);
		cost += Math.abs(
			rankAt.get(centres.get(edge.target).y) - rankAt.get(centres.get(edge.source).y)
		);
	}
	return cost;
}
