/** Quick-find: nodes of the whole diagram fuzzily matched by label, best first. */
import Fuse from 'fuse.js';
import type { DiagramNode } from '$interfaces/diagram';

export interface Found {
	id: string;
	label: string;
	kind: string;
}

const MAX_RESULTS = 20;

/** A matcher over one version of the node list (made once per list, asked per keystroke). */
export class NodeFinder {
	#nodes: readonly DiagramNode[] | null = null;
	#fuse: Fuse<Found> | null = null;

	find(nodes: readonly DiagramNode[], query: string, limit = MAX_RESULTS): Found[] {
		const text = query.trim();
		if (text === '') return [];
		if (this.#nodes !== nodes || !this.#fuse) {
			const items = nodes
				.filter((node) => typeof node.data.label === 'string' && node.data.label !== '')
				.map((node) => ({ id: node.id, label: node.data.label as string, kind: node.type }));
			this.#fuse = new Fuse(items, { keys: ['label'], threshold: 0.4, ignoreLocation: true });
			this.#nodes = nodes;
		}
		return this.#fuse.search(text, { limit }).map((result) => result.item);
	}
}
