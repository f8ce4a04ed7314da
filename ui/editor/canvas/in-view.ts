/**
 * The part of a large diagram the graph component is handed: the nodes in and around the
 * view, and every edge that may cross it together with both its ends. The component's work
 * on every drag step and every change grows with the nodes it holds, so it holds only these;
 * the rest of the diagram costs nothing until the view comes near it.
 */
import { nodeBox, type Box, type Placed } from './fit';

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

function meets(a: Box, b: Box): boolean {
	return (
		a.x <= b.x + b.width && b.x <= a.x + a.width && a.y <= b.y + b.height && b.y <= a.y + a.height
	);
}

/** Each node's box by id: measured where drawn, estimated elsewhere. */
export function boxesById(nodes: readonly Placed[]): Map<string, Box> {
	return new Map(nodes.map((node) => [node.id, nodeBox(node)]));
}

export interface Handed<N, E> {
	nodes: N[];
	edges: E[];
	/** Nodes in the area that wait for a later frame. */
	waiting: number;
}

/**
 * The nodes whose box meets the area, the edges whose span (the box around both ends) meets
 * it, and the ends of those edges; each list in its original order. Drawing a node costs far
 * more than holding it, so at most `limit` nodes of the area join those `held` now (the ones
 * nearest the area's middle first); the rest wait for the next call. Far ends of edges join
 * at once: they lie outside the area and are not drawn.
 */
export function inView<N extends { id: string }, E extends { source: string; target: string }>(
	nodes: readonly N[],
	edges: readonly E[],
	boxes: ReadonlyMap<string, Box>,
	area: Box,
	held: ReadonlySet<string> = new Set(),
	limit = Infinity
): Handed<N, E> {
	const inside = new Set<string>();
	const joining: { id: string; distance: number }[] = [];
	const middleX = area.x + area.width / 2;
	const middleY = area.y + area.height / 2;
	for (const node of nodes) {
		const box = boxes.get(node.id);
		if (!box || !meets(box, area)) continue;
		if (held.has(node.id)) inside.add(node.id);
		else {
			const dx = box.x + box.width / 2 - middleX;
			const dy = box.y + box.height / 2 - middleY;
			joining.push({ id: node.id, distance: dx * dx + dy * dy });
		}
	}
	let waiting = 0;
	if (joining.length > limit) {
		joining.sort((a, b) => a.distance - b.distance);
		waiting = joining.length - limit;
		joining.length = limit;
	}
	for (const { id } of joining) inside.add(id);
	const kept = new Set(inside);
	for (const edge of edges) {
		if (inside.has(edge.source) && inside.has(edge.target)) continue;
		const source = boxes.get(edge.source);
		const target = boxes.get(edge.target);
		if (!source || !target) continue;
		const x = Math.min(source.x, target.x);
		const y = Math.min(source.y, target.y);
		const span = {
			x,
			y,
			width: Math.max(source.x + source.width, target.x + target.width) - x,
			height: Math.max(source.y + source.height, target.y + target.height) - y
		};
		if (!meets(span, area)) continue;
		// An end inside the area that waits keeps its edge waiting too.
		const waits = (id: string, box: Box) => meets(box, area) && !inside.has(id);
		if (waits(edge.source, source) || waits(edge.target, target)) continue;
		kept.add(edge.source);
		kept.add(edge.target);
	}
	return {
		nodes: nodes.filter((node) => kept.has(node.id)),
		edges: edges.filter((edge) => kept.has(edge.source) && kept.has(edge.target)),
		waiting
	};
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
	for (const node of changed) boxes.set(node.id, nodeBox(node));
}
