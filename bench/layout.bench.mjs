// The layered layout through WebAssembly next to the two layouts people hold up for
// crossing quality, on the seeded graphs of bench/layout-graphs.mjs with the diagram's
// options (bench/lib/layout-peers.mjs): ELK's layered algorithm (elkjs) in a worker of this
// page, and Graphviz `dot` as a process of the runner. Ours is timed from the plain lists
// to its answer; elkjs from handing the graph to its worker to its answer; dot from
// starting the process to its answer. Each peer run has a time limit, and a run over it is
// reported as a timeout. Crossings and ranking cost are read from each drawing by the same
// independent measures (bench/lib/drawing-measures.mjs).
import { layoutGraph } from './layout-graphs.mjs';
import { countCrossings, rankingCost } from './lib/drawing-measures.mjs';
import { dotDrawing, dotSource, elkDrawing, elkGraph, layoutOptions } from './lib/layout-peers.mjs';
import { median, timeRuns } from './lib/stats.mjs';

function ours(call, graph) {
	const answer = call('layeredLayout', {
		nodes: graph.nodes,
		edges: graph.edges,
		direction: 'TB',
		nodeSeparation: layoutOptions.nodeSeparation,
		rankSeparation: layoutOptions.rankSeparation,
		edgeSeparation: layoutOptions.edgeSeparation,
		marginX: layoutOptions.margin,
		marginY: layoutOptions.margin
	});
	return { centres: new Map(Object.entries(answer.nodes)), edges: answer.edges };
}

// elkjs's own worker script, spoken to directly so that a run over its limit can be ended
// (the worker is ended and a fresh one started).
const elkWorkerUrl = '/node_modules/elkjs/lib/elk-worker.min.js';

class Elk {
	#worker = null;
	#id = 0;

	#ask(message, limitMs) {
		if (!this.#worker) {
			this.#worker = new Worker(elkWorkerUrl);
			this.#worker.postMessage({ id: this.#id++, cmd: 'register', algorithms: ['layered'] });
		}
		const worker = this.#worker;
		const id = this.#id++;
		return new Promise((resolve, reject) => {
			const timer = setTimeout(() => {
				worker.terminate();
				this.#worker = null;
				resolve({ timedOut: true });
			}, limitMs);
			worker.onmessage = ({ data }) => {
				if (data.id !== id) return;
				clearTimeout(timer);
				if (data.error)
					reject(new Error(`elkjs: ${data.error.message ?? JSON.stringify(data.error)}`));
				else resolve({ result: data.data });
			};
			worker.onerror = (event) => {
				clearTimeout(timer);
				reject(new Error(`elkjs worker: ${event.message}`));
			};
			worker.postMessage({ ...message, id });
		});
	}

	/** `{ms, drawing}` or `{ms, timedOut: true}` */
	async layout(graph, limitMs) {
		const start = performance.now();
		const answer = await this.#ask(
			{ cmd: 'layout', graph: elkGraph(graph), layoutOptions: {}, options: {} },
			limitMs
		);
		const ms = performance.now() - start;
		return answer.timedOut ? { ms, timedOut: true } : { ms, drawing: elkDrawing(answer.result) };
	}

	end() {
		this.#worker?.terminate();
		this.#worker = null;
	}
}

/** `{ms, drawing}` or `{ms, timedOut: true}` */
async function dot(host, graph, limitMs) {
	const answer = await host('dot', { source: dotSource(graph), limitMs });
	return answer.timedOut ? answer : { ms: answer.ms, drawing: dotDrawing(answer.json) };
}

// Ours is timed over a fixed number of runs. A peer runs as often as fits in its budget
// (at least once, at most as often as ours), each run within the limit; a timeout ends its
// runs for that graph.
const runsFor = { 200: 9, 500: 7, 1200: 5, 3000: 3 };
const peerBudgetMs = 30000;
const peerLimitMs = 120000;

async function timePeer(runOnce, runs) {
	const times = [];
	let last = null;
	const start = performance.now();
	while (times.length < runs && (times.length === 0 || performance.now() - start < peerBudgetMs)) {
		last = await runOnce(peerLimitMs);
		if (last.timedOut) return { timedOut: true };
		times.push(last.ms);
	}
	return { ms: median(times.sort((a, b) => a - b)), runs: times.length, drawing: last.drawing };
}

const time = (result) =>
	result.timedOut
		? `timeout (${peerLimitMs / 1000} s)`
		: `${result.ms.toFixed(1)} (${result.runs})`;
const cell = (text, width) => String(text).padStart(width);

export async function run({ call, log, host }) {
	log(
		'layered layout: ours (WebAssembly) vs elkjs (layered, in a worker) vs Graphviz dot (a process)'
	);
	log('median times in ms (runs); crossings and ranking cost by the same measures for all three');
	log(
		'shape   nodes edges' +
			cell('ours ms', 14) +
			cell('elkjs ms', 18) +
			cell('dot ms', 18) +
			cell('crossings ours / elkjs / dot', 32) +
			cell('ranking cost ours / elkjs / dot', 34)
	);
	const elk = new Elk();
	try {
		// Warm-up: the page compiles WebAssembly and JavaScript lazily, and optimises what
		// runs often; the worker loads elkjs once.
		const warm = layoutGraph('sparse', 200);
		for (let i = 0; i < 10; i++) ours(call, warm);
		for (let i = 0; i < 3; i++) await elk.layout(warm, peerLimitMs);
		const goal = [];
		for (const shape of ['sparse', 'hubs']) {
			for (const size of [200, 500, 1200, 3000]) {
				const graph = layoutGraph(shape, size);
				ours(call, graph);
				const ourTimes = timeRuns(() => ours(call, graph), runsFor[size]);
				const mine = { ms: median(ourTimes), runs: ourTimes.length, drawing: ours(call, graph) };
				const elkjs = await timePeer((limit) => elk.layout(graph, limit), runsFor[size]);
				const graphviz = await timePeer((limit) => dot(host, graph, limit), runsFor[size]);
				const all = [mine, elkjs, graphviz];
				const crossings = all.map((r) =>
					r.timedOut ? null : countCrossings(r.drawing.centres, r.drawing.edges)
				);
				const costs = all.map((r) =>
					r.timedOut
						? null
						: rankingCost(graph.nodes, r.drawing.centres, graph.edges, layoutOptions.rankSeparation)
				);
				const shown = (values) => values.map((v) => (v === null ? '-' : v)).join(' / ');
				log(
					`${shape.padEnd(7)} ${cell(size, 5)} ${cell(graph.edges.length, 5)}` +
						cell(time(mine), 14) +
						cell(time(elkjs), 18) +
						cell(time(graphviz), 18) +
						cell(shown(crossings), 32) +
						cell(shown(costs), 34)
				);
				if (size === 1200) {
					// A peer that ran out of time is as slow as its limit and counts no crossings.
					const peers = [elkjs, graphviz].filter((r) => !r.timedOut);
					const fewest = Math.min(...crossings.slice(1).filter((c) => c !== null));
					const fastest = Math.min(
						...[elkjs, graphviz].map((r) => (r.timedOut ? peerLimitMs : r.ms))
					);
					const met = crossings[0] <= fewest && mine.ms <= 0.1 * fastest;
					goal.push(
						`${shape}: ours ${crossings[0]} crossings (peers' fewest ${peers.length ? fewest : '-'}), ` +
							`${mine.ms.toFixed(1)} ms = ${(mine.ms / fastest).toFixed(3)}x the faster peer — ${met ? 'met' : 'NOT met'}`
					);
				}
				// Let the page breathe between graphs.
				await new Promise((resolve) => setTimeout(resolve, 0));
			}
		}
		log(
			"goal at 1,200 nodes (no more crossings than either peer, at most 0.1x the faster peer's time):"
		);
		for (const line of goal) log(`  ${line}`);
	} finally {
		elk.end();
	}
}
