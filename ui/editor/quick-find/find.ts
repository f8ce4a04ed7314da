/** Quick-find: nodes of the whole diagram fuzzily matched by label, best first. */
import type { DiagramNode } from '$interfaces/diagram';
import { FuzzyList } from '../fuzzy';

export interface Found {
	id: string;
	label: string;
	kind: string;
}

const MAX_RESULTS = 20;

/** A matcher over one version of the node list (made once per list, asked per keystroke). */
export class NodeFinder {
	readonly #list = new FuzzyList<DiagramNode, Found>(
		(nodes) =>
			nodes
				.filter((node) => typeof node.data.label === 'string' && node.data.label !== '')
				.map((node) => ({ id: node.id, label: node.data.label as string, kind: node.type })),
		{ keys: ['label'], threshold: 0.4, ignoreLocation: true }
	);

	find(nodes: readonly DiagramNode[], query: string, limit = MAX_RESULTS): Found[] {
		return this.#list.search(nodes, query, limit).map((result) => result.item);
	}
}
