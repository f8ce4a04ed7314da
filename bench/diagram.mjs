// A deterministic, realistic diagram of a given size for benchmarks: every node kind, typed
// data points with all three sources, tables with columns, screens with regions, and about
// 1.5 edges per node, mostly flowing forward as a product's data does.
// Usage: node bench/diagram.mjs N > diagram.json

export function generateDiagram(size, seed = 42) {
	let state = seed >>> 0;
	const random = () => {
		state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
		return state / 2 ** 32;
	};
	const pick = (list) => list[Math.floor(random() * list.length)];
	const kinds = [
		['datapoint', 0.5],
		['component', 0.15],
		['transform', 0.15],
		['table', 0.08],
		['actor', 0.05],
		['screen', 0.05],
		['image', 0.02]
	];
	const kindAt = () => {
		let r = random();
		for (const [kind, share] of kinds) if ((r -= share) < 0) return kind;
		return 'datapoint';
	};
	const types = ['string', 'number', 'boolean', 'object', 'array', 'tbd'];
	const nodes = [];
	const screens = [];
	for (let i = 0; i < size; i++) {
		const kind = kindAt();
		const id = `n${i}`;
		const position = { x: (i % 40) * 220, y: Math.floor(i / 40) * 140 };
		let data;
		switch (kind) {
			case 'datapoint':
				data = {
					label: `Field ${i}`,
					type: pick(types),
					source: pick(['captured', 'retrieved', 'inferred']),
					sourceDefinition: 'generated',
					constraints: random() < 0.3 ? ['required'] : []
				};
				break;
			case 'component':
				data = { label: `Component ${i}`, displays: [], captures: [] };
				break;
			case 'transform':
				data = {
					label: `Transform ${i}`,
					type: pick(['formula', 'validation', 'workflow']),
					description: '',
					inputs: [],
					outputs: [],
					logic: { type: 'formula', content: 'a + b' }
				};
				break;
			case 'table':
				data = {
					label: `Table ${i}`,
					sourceType: 'database',
					columns: [
						{ name: 'id', type: 'string' },
						{ name: `Field ${i - 1}`, type: 'number' }
					],
					endpoint: ''
				};
				break;
			case 'screen': {
				const screenId = `s${i}`;
				const regions = [0, 1, 2].map((r) => ({
					id: `${screenId}-r${r}`,
					position: { x: r * 30, y: 10 },
					size: { width: 25, height: 10 },
					elementIds: [`n${Math.max(0, i - r - 1)}`]
				}));
				screens.push({
					id: screenId,
					name: `Screen ${i}`,
					imageUrl: '',
					imageWidth: 1920,
					imageHeight: 1080,
					regions
				});
				data = { label: `Screen ${i}`, screenId, regionCount: 3, elementCount: 3 };
				break;
			}
			case 'image':
				data = {
					url: 'http://localhost:3456/api/images/x.png',
					width: 800,
					height: 600,
					opacity: 0.8
				};
				break;
			default:
				data = { label: `Actor ${i}`, actorType: 'user' };
		}
		nodes.push({ id, type: kind, position, data, measured: { width: 180, height: 72 } });
	}
	const edges = [];
	const seen = new Set();
	for (let e = 0; edges.length < Math.floor(size * 1.5) && e < size * 4; e++) {
		const s = Math.floor(random() * size);
		const t = Math.min(size - 1, s + 1 + Math.floor(random() * 30));
		if (s === t || seen.has(`${s}>${t}`)) continue;
		seen.add(`${s}>${t}`);
		edges.push({
			id: `e${edges.length}`,
			source: `n${s}`,
			target: `n${t}`,
			sourceHandle: 'source-right',
			targetHandle: 'target-left',
			type: 'typed',
			markerEnd: { type: 'arrowclosed', color: '#6b7280', width: 20, height: 20 },
			data: { edgeType: 'flows-to' }
		});
	}
	return { nodes, edges, screens, subviews: [], hiddenNodeTypes: [] };
}

if (
	typeof process !== 'undefined' &&
	process.argv[1] &&
	import.meta.url.endsWith(process.argv[1].split('/').pop())
) {
	process.stdout.write(JSON.stringify(generateDiagram(Number(process.argv[2] ?? 1000))));
}
