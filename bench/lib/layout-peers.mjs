// The layout peers of the layered-layout benchmark, given the same graph and the same
// options as ours (node separation 80, rank separation 120, edge separation 20, margins 40,
// top to bottom), and their answers read back as drawings for bench/lib/drawing-measures.mjs:
// `{centres: Map(id -> {x, y}), edges: [{source, target, points}]}`, y growing downwards,
// each edge's points running from its source's end to its target's end.
// - ELK's layered algorithm (elkjs), with straight-segment (polyline) routes, as ours draws
//   them, nodes centred in their layer, and all connected parts in one drawing, as ours does.
// - Graphviz `dot`, with polyline routes, read from its JSON output (`-Tjson`).

export const layoutOptions = {
	nodeSeparation: 80,
	rankSeparation: 120,
	edgeSeparation: 20,
	margin: 40
};

/** The graph as elkjs takes it. */
export function elkGraph(graph) {
	const o = layoutOptions;
	return {
		id: 'root',
		layoutOptions: {
			'elk.algorithm': 'layered',
			'elk.direction': 'DOWN',
			'elk.spacing.nodeNode': String(o.nodeSeparation),
			'elk.layered.spacing.nodeNodeBetweenLayers': String(o.rankSeparation),
			'elk.spacing.edgeNode': String(o.edgeSeparation),
			'elk.spacing.edgeEdge': String(o.edgeSeparation),
			// Ranks exactly the rank separation apart, as ours and dot's are (ELK otherwise
			// widens the gaps that many edges pass, which reads as extra ranks).
			'elk.layered.spacing.edgeNodeBetweenLayers': '0',
			'elk.layered.spacing.edgeEdgeBetweenLayers': '0',
			'elk.padding': `[top=${o.margin},left=${o.margin},bottom=${o.margin},right=${o.margin}]`,
			'elk.edgeRouting': 'POLYLINE',
			'elk.separateConnectedComponents': 'false'
		},
		children: graph.nodes.map((node) => ({
			id: node.id,
			width: node.width,
			height: node.height,
			layoutOptions: { 'elk.alignment': 'CENTER' }
		})),
		edges: graph.edges.map((edge) => ({
			id: edge.id,
			sources: [edge.source],
			targets: [edge.target]
		}))
	};
}

/** ELK's answer as a drawing. */
export function elkDrawing(result) {
	const centres = new Map(
		result.children.map((node) => [
			node.id,
			{ x: node.x + node.width / 2, y: node.y + node.height / 2 }
		])
	);
	const edges = result.edges.map((edge) => {
		const sections = edge.sections ?? [];
		const points = sections.flatMap((section, i) => [
			...(i === 0 ? [section.startPoint] : []),
			...(section.bendPoints ?? []),
			section.endPoint
		]);
		return { source: edge.sources[0], target: edge.targets[0], points };
	});
	return { centres, edges };
}

const inches = (px) => String(px / 72);
const quoted = (id) => `"${String(id).replace(/["\\]/g, '\\$&')}"`;

/** The graph in dot's language: fixed-size boxes, sizes and separations in inches. */
export function dotSource(graph) {
	const o = layoutOptions;
	const lines = [
		'digraph G {',
		`graph [rankdir=TB, nodesep=${inches(o.nodeSeparation)}, ranksep=${inches(o.rankSeparation)}, ` +
			`pad=${inches(o.margin)}, splines=polyline];`,
		'node [shape=box, fixedsize=true, label=""];',
		'edge [arrowhead=none];'
	];
	for (const node of graph.nodes) {
		lines.push(`${quoted(node.id)} [width=${inches(node.width)}, height=${inches(node.height)}];`);
	}
	for (const edge of graph.edges) lines.push(`${quoted(edge.source)} -> ${quoted(edge.target)};`);
	lines.push('}');
	return lines.join('\n');
}

// "x,y" in points, y growing upwards.
function point(text) {
	const [x, y] = text.split(',').map(Number);
	if (!Number.isFinite(x) || !Number.isFinite(y))
		throw new Error(`dot answered a bad point "${text}"`);
	return { x, y: -y };
}

/**
 * dot's JSON answer as a drawing. An edge's `pos` is its spline: optional "e,x,y" (arrow
 * end) and "s,x,y" (arrow start) and then the control points, from tail to head.
 */
export function dotDrawing(json) {
	const idOf = new Map();
	const centres = new Map();
	for (const object of json.objects ?? []) {
		idOf.set(object._gvid, object.name);
		centres.set(object.name, point(object.pos));
	}
	const edges = (json.edges ?? []).map((edge) => ({
		source: idOf.get(edge.tail),
		target: idOf.get(edge.head),
		points: edge.pos
			.split(' ')
			.filter((part) => !part.startsWith('e,') && !part.startsWith('s,'))
			.map(point)
	}));
	return { centres, edges };
}
