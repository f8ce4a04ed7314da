/** A seeded graph of one of the shapes of layout-graphs.mjs, node sizes by diagram kind. */
export declare function layoutGraph(
	shape: 'sparse' | 'hubs' | 'anypair',
	count: number,
	seed?: number
): {
	nodes: { id: string; width: number; height: number }[];
	edges: { id: string; source: string; target: string }[];
};
