// A deterministic, realistic diagram of a given size for benchmarks: every node kind, typed
// data points with all three sources, tables with columns, screens with regions, and about
// 1.5 edges per node, mostly flowing forward as a product's data does. Like a diagram in
// progress it breaks every validation rule somewhere (see addFindings).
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
	addFindings(nodes, edges, screens, seed);
	return { nodes, edges, screens, subviews: [], hiddenNodeTypes: [] };
}

// What a diagram in progress holds besides sound flows, so that every validation rule has
// work: workflows with steps (too few, missing, nested), component references (some to
// nothing), tables read with matching and clashing column types, TBD columns, screens not
// yet annotated, loops, and repeated labels. Draws from its own random stream, so the
// diagram's shape above stays as it was.
function addFindings(nodes, edges, screens, seed) {
	let state = (seed ^ 0x9e3779b9) >>> 0;
	const random = () => {
		state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
		return state / 2 ** 32;
	};
	const byId = new Map(nodes.map((node) => [node.id, node]));
	const steps = nodes.filter((n) => n.type === 'transform' && n.data.type !== 'workflow');
	const workflows = nodes.filter((n) => n.type === 'transform' && n.data.type === 'workflow');
	const datapoints = nodes.filter((n) => n.type === 'datapoint');
	workflows.forEach((flow, w) => {
		if (w % 5 === 0 || steps.length === 0) return; // left empty
		const count = w % 7 === 1 ? 1 : 2 + Math.floor(random() * 3);
		flow.data.members = Array.from({ length: count }, (_, k) => {
			const step = steps[Math.floor(random() * steps.length)];
			return { name: `Step ${k + 1}`, transformId: step.id, logicType: step.data.type };
		});
		if (w % 11 === 3) flow.data.members.push({ name: 'Retired', transformId: `gone-${flow.id}` });
		const other = workflows[(w + 1) % workflows.length];
		if (w % 13 === 4 && other !== flow)
			flow.data.members.push({ name: 'Sub', transformId: other.id });
	});
	nodes
		.filter((n) => n.type === 'component')
		.forEach((component, c) => {
			const near = () => datapoints[Math.floor(random() * datapoints.length)]?.id ?? 'none';
			component.data.displays = c % 9 === 4 ? [near(), `removed-${c}`] : [near(), near()];
			component.data.captures = c % 9 === 0 ? [near(), `deleted-${c}`] : [near()];
		});
	// Tables hold a column for each retrieved data point they feed; every third disagrees.
	let read = 0;
	for (const edge of edges) {
		const table = byId.get(edge.source);
		const point = byId.get(edge.target);
		if (table?.type !== 'table' || point?.type !== 'datapoint') continue;
		if (point.data.source !== 'retrieved') continue;
		const type =
			read++ % 3 === 0 ? (point.data.type === 'number' ? 'string' : 'number') : point.data.type;
		table.data.columns.push({ name: ` ${point.data.label.toLowerCase()}`, type });
	}
	nodes
		.filter((n) => n.type === 'table')
		.forEach((table, t) => {
			if (t % 4 === 0) table.data.columns.push({ name: 'notes', type: 'tbd' });
		});
	screens.forEach((screen, s) => {
		if (s % 5 !== 2) return;
		screen.regions = [];
		const node = nodes.find((n) => n.data.screenId === screen.id);
		if (node) Object.assign(node.data, { regionCount: 0, elementCount: 0 });
	});
	// A loop every two hundred nodes or so: an existing flow, turned back.
	const loops = Math.max(1, Math.floor(nodes.length / 200));
	for (let k = 0; k < loops && edges.length > 0; k++) {
		const edge = edges[Math.floor(random() * edges.length)];
		edges.push({ ...edge, id: `loop${k}`, source: edge.target, target: edge.source });
	}
	// Repeated labels, within a kind and across kinds.
	datapoints.forEach((point, d) => {
		if (d % 40 === 39) point.data.label = `${datapoints[d - 1].data.label.toUpperCase()} `;
	});
	nodes
		.filter((n) => n.type === 'component')
		.forEach((component, c) => {
			if (c % 25 === 0 && datapoints[c]) component.data.label = datapoints[c].data.label;
		});
}

if (
	typeof process !== 'undefined' &&
	process.argv[1] &&
	import.meta.url.endsWith(process.argv[1].split('/').pop())
) {
	process.stdout.write(JSON.stringify(generateDiagram(Number(process.argv[2] ?? 1000))));
}
