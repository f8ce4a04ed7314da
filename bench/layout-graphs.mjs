// Seeded graphs for the layout benchmark, in two shapes:
// - "sparse": random edges, about 1.3 per node, mostly from earlier to later nodes with a
//   few running back (so some cycles), and some nodes left out of every edge's reach;
// - "hubs": nodes in bands of about 40 with edges to the next band or two, and one hub
//   in 60 nodes joined to 20 nodes of the four bands above or below it;
// - "anypair": an acyclic graph whose 1.3 edges per node may join any two nodes (from
//   earlier to later in a shuffled order), the hardest case for ranking.
// Node sizes are the diagram's layout sizes by kind.
// Usage: node bench/layout-graphs.mjs SHAPE N [SEED] > graph.json

const sizes = [
	[200, 100],
	[180, 90],
	[165, 95],
	[200, 120],
	[160, 130]
];

function seeded(seed) {
	let state = seed >>> 0;
	return () => {
		state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
		return state / 2 ** 32;
	};
}

function nodesOf(count, random) {
	return Array.from({ length: count }, (_, i) => {
		const [width, height] = sizes[Math.floor(random() * sizes.length)];
		return { id: `n${i}`, width, height };
	});
}

function sparse(count, random) {
	const edges = [];
	const seen = new Set();
	const add = (s, t) => {
		if (s === t || seen.has(`${s}>${t}`)) return;
		seen.add(`${s}>${t}`);
		edges.push({ id: `e${edges.length}`, source: `n${s}`, target: `n${t}` });
	};
	for (let k = 0; k < Math.floor(count * 1.3); k++) {
		const s = Math.floor(random() * count);
		const reach = 1 + Math.floor(random() * Math.min(60, count - 1));
		if (random() < 0.05) add(s, Math.max(0, s - reach));
		else add(s, Math.min(count - 1, s + reach));
	}
	return edges;
}

function hubs(count, random) {
	const bands = Math.max(2, Math.round(count / 40));
	const band = (i) => Math.floor((i * bands) / count);
	const edges = [];
	const seen = new Set();
	const add = (s, t) => {
		if (s === t || band(s) >= band(t) || seen.has(`${s}>${t}`)) return;
		seen.add(`${s}>${t}`);
		edges.push({ id: `e${edges.length}`, source: `n${s}`, target: `n${t}` });
	};
	const inBand = (b) =>
		Math.min(count - 1, Math.floor((b * count) / bands + random() * (count / bands)));
	for (let i = 0; i < count; i++) {
		add(i, inBand(band(i) + 1));
		if (random() < 0.4) add(i, inBand(band(i) + 1 + Math.floor(random() * 2)));
	}
	// Hubs: joined to 20 nodes of the four bands above or below them.
	for (let h = 0; h < Math.max(2, Math.floor(count / 60)); h++) {
		const hub = Math.floor(random() * count);
		for (let k = 0; k < 20; k++) {
			const b = Math.min(bands - 1, Math.max(0, band(hub) + Math.floor(random() * 9) - 4));
			const other = inBand(b);
			if (band(other) < band(hub)) add(other, hub);
			else add(hub, other);
		}
	}
	return edges;
}

function anypair(count, random) {
	const order = Array.from({ length: count }, (_, i) => i);
	for (let i = count - 1; i > 0; i--) {
		const j = Math.floor(random() * (i + 1));
		[order[i], order[j]] = [order[j], order[i]];
	}
	const edges = [];
	const seen = new Set();
	for (let k = 0; k < Math.floor(count * 1.3); k++) {
		let a = Math.floor(random() * count);
		let b = Math.floor(random() * count);
		if (a === b) continue;
		if (a > b) [a, b] = [b, a];
		const s = order[a];
		const t = order[b];
		if (seen.has(`${s}>${t}`)) continue;
		seen.add(`${s}>${t}`);
		edges.push({ id: `e${edges.length}`, source: `n${s}`, target: `n${t}` });
	}
	return edges;
}

export const shapes = { sparse, hubs, anypair };

/** `{nodes: [{id, width, height}], edges: [{id, source, target}]}` */
export function layoutGraph(shape, count, seed = 7) {
	const random = seeded(seed * 7919 + count);
	const nodes = nodesOf(count, random);
	return { nodes, edges: shapes[shape](count, random) };
}

if (
	typeof process !== 'undefined' &&
	process.argv[1] &&
	import.meta.url.endsWith(process.argv[1].split('/').pop())
) {
	process.stdout.write(
		JSON.stringify(
			layoutGraph(process.argv[2], Number(process.argv[3] ?? 1000), Number(process.argv[4] ?? 7))
		)
	);
}
