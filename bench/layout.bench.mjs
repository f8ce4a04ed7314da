// The layered layout through WebAssembly next to @dagrejs/dagre in the same page, on the
// seeded graphs of bench/layout-graphs.mjs, with the diagram's options (node separation
// 80, rank separation 120, edge separation 20, margins 40, top to bottom). Both answer
// node centres and edge routes from the same plain lists; times include building the
// input. Crossings and ranking cost are read from each drawing by the same independent
// measures (bench/lib/drawing-measures.mjs).
import * as dagre from '/node_modules/@dagrejs/dagre/dist/dagre.esm.js';
import { layoutGraph } from './layout-graphs.mjs';
import { countCrossings, rankingCost } from './lib/drawing-measures.mjs';
import { median, ms, timeRuns } from './lib/stats.mjs';

const options = { nodesep: 80, ranksep: 120, edgesep: 20, marginx: 40, marginy: 40, rankdir: 'TB' };

function ours(call, graph) {
	const answer = call('layeredLayout', {
		nodes: graph.nodes,
		edges: graph.edges,
		direction: 'TB',
		nodeSeparation: options.nodesep,
		rankSeparation: options.ranksep,
		edgeSeparation: options.edgesep,
		marginX: options.marginx,
		marginY: options.marginy
	});
	return {
		centres: new Map(Object.entries(answer.nodes)),
		edges: answer.edges
	};
}

function theirs(graph) {
	const g = new dagre.graphlib.Graph();
	g.setGraph({ ...options });
	g.setDefaultEdgeLabel(() => ({}));
	for (const node of graph.nodes) g.setNode(node.id, { width: node.width, height: node.height });
	for (const edge of graph.edges) g.setEdge(edge.source, edge.target);
	dagre.layout(g);
	const centres = new Map(
		graph.nodes.map((node) => [node.id, { x: g.node(node.id).x, y: g.node(node.id).y }])
	);
	const edges = graph.edges.map((edge) => ({
		source: edge.source,
		target: edge.target,
		points: g.edge(edge.source, edge.target).points
	}));
	return { centres, edges };
}

// Ours is timed over a fixed number of runs; dagre, which takes minutes on the largest
// graphs, over as many of those runs as fit in a minute (at least one).
const runsFor = { 200: 9, 500: 7, 1200: 5, 3000: 3 };
const dagreBudgetMs = 60000;

function timeWithin(fn, runs, budget) {
	const times = [];
	const start = performance.now();
	while (times.length < runs && (times.length === 0 || performance.now() - start < budget)) {
		const t = performance.now();
		fn();
		times.push(performance.now() - t);
	}
	return times.sort((a, b) => a - b);
}

export async function run({ call, log }) {
	log(`layered layout: ours (WebAssembly) vs @dagrejs/dagre ${dagre.version}, median times`);
	log(
		'shape   nodes edges   ours ms (runs)   dagre ms (runs)    ratio   crossings ours / dagre   ranking cost ours / dagre'
	);
	// Both engines warm up first: the page compiles WebAssembly and JavaScript lazily, and
	// optimises what runs often.
	const warm = layoutGraph('sparse', 200);
	for (let i = 0; i < 10; i++) ours(call, warm);
	for (let i = 0; i < 3; i++) theirs(warm);
	const goal = [];
	for (const shape of ['sparse', 'hubs']) {
		for (const size of [200, 500, 1200, 3000]) {
			const graph = layoutGraph(shape, size);
			ours(call, graph);
			const ourTimes = timeRuns(() => ours(call, graph), runsFor[size]);
			const theirTimes = timeWithin(() => theirs(graph), runsFor[size], dagreBudgetMs);
			const ourTime = median(ourTimes);
			const theirTime = median(theirTimes);
			const a = ours(call, graph);
			const b = theirs(graph);
			const crossings = [countCrossings(a.centres, a.edges), countCrossings(b.centres, b.edges)];
			const cost = [
				rankingCost(graph.nodes, a.centres, graph.edges, options.ranksep),
				rankingCost(graph.nodes, b.centres, graph.edges, options.ranksep)
			];
			const ratio = ourTime / theirTime;
			if (size === 1200) goal.push(ratio <= 0.1 && crossings[0] <= crossings[1]);
			log(
				`${shape.padEnd(7)} ${String(size).padStart(5)} ${String(graph.edges.length).padStart(5)} ` +
					`${`${ms(ourTime)} (${ourTimes.length})`.padStart(16)} ${`${ms(theirTime)} (${theirTimes.length})`.padStart(17)} ` +
					`${ratio.toFixed(4).padStart(8)}x ${`${crossings[0]} / ${crossings[1]}`.padStart(24)} ` +
					`${`${cost[0]} / ${cost[1]} ${cost[0] === cost[1] ? 'equal' : 'DIFFERENT'}`.padStart(27)}`
			);
			// Let the page breathe between graphs.
			await new Promise((resolve) => setTimeout(resolve, 0));
		}
	}
	log(
		`goal at 1,200 nodes (at most 0.1x dagre's time, no more crossings): ${goal.every(Boolean) ? 'met' : 'NOT met'}`
	);
}
