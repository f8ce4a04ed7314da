/**
 * The part of a large diagram the graph component is handed: the nodes in and around the
 * view, and every edge that may cross it together with both its ends. The component's work
 * on every drag step and every change grows with the nodes it holds, so it holds only these;
 * the rest of the diagram costs nothing until the view comes near it.
 */
import { nodeBox, sameBox, type Box, type Placed } from './fit';

/** The view grown on every side by `share` of its size. */
export function around(view: Box, share: number): Box {
	const dx = view.width * share;
	const dy = view.height * share;
	return {
		x: view.x - dx,
		y: view.y - dy,
		width: view.width + 2 * dx,
		height: view.height + 2 * dy
	};
}

/** Whether the boxes `a` and `b` overlap or touch. */
export function meets(a: Box, b: Box): boolean {
	return (
		a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height
	);
}

/** Whether the box around both `a` and `b` meets `area`. */
function spanMeets(a: Box, b: Box, area: Box): boolean {
	return (
		Math.min(a.x, b.x) <= area.x + area.width &&
		area.x <= Math.max(a.x + a.width, b.x + b.width) &&
		Math.min(a.y, b.y) <= area.y + area.height &&
		area.y <= Math.max(a.y + a.height, b.y + b.height)
	);
}

// Boxes by node record: records are replaced, never changed, so a record's box stays right.
const boxOf = new WeakMap<Placed, Box>();

function boxFor(node: Placed): Box {
	let box = boxOf.get(node);
	if (!box) boxOf.set(node, (box = nodeBox(node)));
	return box;
}

/** Each node's box by id: measured where drawn, estimated elsewhere. */
export function boxesById(nodes: readonly Placed[]): Map<string, Box> {
	const boxes = new Map<string, Box>();
	renewAllBoxes(boxes, nodes);
	return boxes;
}

/**
 * Brings `boxes` up to date with `nodes` in place (their ids are unique): on a large diagram
 * a new map at every change would be garbage the page pays for later.
 */
export function renewAllBoxes(boxes: Map<string, Box>, nodes: readonly Placed[]): void {
	for (const node of nodes) {
		const box = boxFor(node);
		if (boxes.get(node.id) !== box) boxes.set(node.id, box);
	}
	if (boxes.size > nodes.length) {
		const ids = new Set(nodes.map((node) => node.id));
		for (const id of boxes.keys()) if (!ids.has(id)) boxes.delete(id);
	}
}

export interface Handed<N, E> {
	nodes: N[];
	edges: E[];
	/** Nodes that should come in and wait for a later call. */
	waiting: number;
}

/** The areas of the view: nodes come in when they meet `join`, and stay while they meet `keep`. */
export interface ViewAreas {
	join: Box;
	keep: Box;
}

/**
 * The nodes and edges the graph component holds, each list in its original order. A node
 * comes in when its box meets the join area, or when it ends an edge whose span (the box
 * around both ends) meets it; a node held already stays while the same holds for the larger
 * keep area, so small moves of the view change nothing. Every node held is drawn, and drawing
 * costs far more than anything else here: at most `limit` nodes come in per call, the ones
 * nearest the middle of the view first; the rest wait for the next call. An edge is held
 * with both its ends.
 */
export function inView<N extends { id: string }, E extends { source: string; target: string }>(
	nodes: readonly N[],
	edges: readonly E[],
	boxes: ReadonlyMap<string, Box>,
	areas: ViewAreas,
	held: ReadonlySet<string> = new Set(),
	limit = Infinity
): Handed<N, E> {
	// Runs over every node and edge at every change: nothing is allocated per item.
	const kept = new Set<string>();
	const wanted = new Set<string>();
	for (const node of nodes) {
		const box = boxes.get(node.id);
		if (!box) continue;
		if (held.has(node.id)) {
			if (meets(box, areas.keep)) kept.add(node.id);
		} else if (meets(box, areas.join)) wanted.add(node.id);
	}
	// An end of an edge comes in (or stays) when the edge's span reaches the area.
	const end = (id: string, source: Box, target: Box) => {
		if (held.has(id)) {
			if (spanMeets(source, target, areas.keep)) kept.add(id);
		} else if (spanMeets(source, target, areas.join)) wanted.add(id);
	};
	for (const edge of edges) {
		const source = boxes.get(edge.source);
		const target = boxes.get(edge.target);
		if (!source || !target) continue;
		end(edge.source, source, target);
		end(edge.target, source, target);
	}
	for (const id of kept) wanted.delete(id);
	let waiting = 0;
	let joining = [...wanted];
	if (joining.length > limit) {
		const middleX = areas.join.x + areas.join.width / 2;
		const middleY = areas.join.y + areas.join.height / 2;
		const distance = (id: string) => {
			const box = boxes.get(id) as Box;
			return (box.x + box.width / 2 - middleX) ** 2 + (box.y + box.height / 2 - middleY) ** 2;
		};
		const far = new Map(joining.map((id) => [id, distance(id)]));
		joining.sort((a, b) => (far.get(a) as number) - (far.get(b) as number));
		waiting = joining.length - limit;
		joining = joining.slice(0, limit);
	}
	for (const id of joining) kept.add(id);
	return {
		nodes: nodes.filter((node) => kept.has(node.id)),
		edges: edges.filter((edge) => kept.has(edge.source) && kept.has(edge.target)),
		waiting
	};
}

/** What a hand-over was worked out from, and what it handed over. */
export interface HandOverMemo<N, E> {
	nodes: readonly N[];
	edges: readonly E[];
	areas: ViewAreas;
	handed: Handed<N, E>;
}

// The ids edges end at, by edge list (lists are replaced, never changed).
const endsOf = new WeakMap<readonly unknown[], Set<string>>();
function edgeEnds(edges: readonly { source: string; target: string }[]): Set<string> {
	let ends = endsOf.get(edges);
	if (!ends) {
		ends = new Set();
		for (const edge of edges) ends.add(edge.source).add(edge.target);
		endsOf.set(edges, ends);
	}
	return ends;
}

function sameArea(a: ViewAreas, b: ViewAreas): boolean {
	return sameBox(a.join, b.join) && sameBox(a.keep, b.keep);
}

/**
 * What `inView` gives after the usual changes of a diagram being edited, worked out from the
 * change alone: nodes replaced in place (a new label, a class, a measured size) and nodes
 * appended that no edge ends at (an agent's creates). `handed` is what the graph component
 * holds now; the view, the edges and the list's order are as the memo has them, and nothing
 * waited. Null for any other change: then `inView` works it out whole. Exact: a node's
 * standing reads only its own box and the spans of its edges, and a change that moves a
 * connected node, or brings a node in that is not appended, is left to `inView`.
 */
export function inViewAfter<N extends Placed, E extends { source: string; target: string }>(
	memo: HandOverMemo<N, E>,
	nodes: readonly N[],
	edges: readonly E[],
	areas: ViewAreas,
	handed: readonly { id: string }[],
	limit = Infinity
): Handed<N, E> | null {
	const before = memo.nodes;
	if (
		memo.edges !== edges ||
		memo.handed.waiting > 0 ||
		nodes.length < before.length ||
		!sameArea(memo.areas, areas) ||
		handed.length !== memo.handed.nodes.length ||
		handed.some((node, i) => node.id !== memo.handed.nodes[i]!.id)
	)
		return null;
	const ends = edgeEnds(edges);
	let held: Set<string> | null = null;
	const replaced = new Map<string, N>();
	const left = new Set<string>();
	for (let i = 0; i < before.length; i++) {
		const was = before[i]!;
		const now = nodes[i]!;
		if (was === now) continue;
		if (was.id !== now.id) return null;
		const box = boxFor(now);
		if (!sameBox(boxFor(was), box)) {
			if (ends.has(now.id)) return null;
			held ??= new Set(handed.map((node) => node.id));
			if (held.has(now.id)) {
				if (!meets(box, areas.keep)) left.add(now.id);
			} else if (meets(box, areas.join)) return null;
		}
		replaced.set(now.id, now);
	}
	const joining: N[] = [];
	for (let i = before.length; i < nodes.length; i++) {
		const node = nodes[i]!;
		if (ends.has(node.id)) return null;
		if (meets(boxFor(node), areas.join)) joining.push(node);
	}
	if (joining.length > limit) return null;
	if (replaced.size === 0 && left.size === 0 && joining.length === 0) return memo.handed;
	const kept: N[] = [];
	for (const node of memo.handed.nodes) {
		if (!left.has(node.id)) kept.push(replaced.get(node.id) ?? node);
	}
	kept.push(...joining);
	return { nodes: kept, edges: memo.handed.edges, waiting: 0 };
}

/** Whether two lists hold the same items in the same order. */
export function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
	return a.length === b.length && a.every((item, index) => item === b[index]);
}

/**
 * Puts the graph component's new copies back into the whole list: `given` is what it was
 * handed, `next` what it hands back; `replaced` are the records the copies took the place
 * of. Null when it changed nothing.
 */
export function takeBack<T extends { id: string }>(
	all: readonly T[],
	given: readonly T[],
	next: readonly T[]
): { all: T[]; changed: T[]; replaced: T[] } | null {
	const before = new Map(given.map((item) => [item.id, item]));
	const changed = new Map<string, T>();
	for (const item of next) if (before.get(item.id) !== item) changed.set(item.id, item);
	if (changed.size === 0) return null;
	const replaced: T[] = [];
	const merged = all.map((item) => {
		const copy = changed.get(item.id);
		if (!copy) return item;
		replaced.push(item);
		return copy;
	});
	return { all: merged, changed: [...changed.values()], replaced };
}

/** Renews the boxes of changed nodes (moved or measured). */
export function renewBoxes(boxes: Map<string, Box>, changed: readonly Placed[]): void {
	for (const node of changed) boxes.set(node.id, boxFor(node));
}
