/**
 * The filters of the main canvas: kinds hidden by the user and the screen filter. They act on
 * the nodes' own display fields (`hidden`, `class`), so the filtered state travels with the
 * nodes; positions are never touched.
 */
import type {
	DiagramDocument,
	DiagramEdge,
	DiagramNode,
	DocumentPatch,
	NodeKind,
	Screen
} from '$interfaces/diagram';

/** The kinds on the kind filter bar, in its order. */
export const filterKinds: readonly { kind: NodeKind; label: string; color: string }[] = [
	{ kind: 'datapoint', label: 'Data Points', color: '#3b82f6' },
	{ kind: 'component', label: 'Components', color: '#8b5cf6' },
	{ kind: 'transform', label: 'Transforms', color: '#f59e0b' },
	{ kind: 'table', label: 'Tables', color: '#10b981' },
	{ kind: 'screen', label: 'Screens', color: '#6366f1' },
	{ kind: 'image', label: 'Images', color: '#94a3b8' },
	{ kind: 'actor', label: 'Actors', color: '#ec4899' }
];

export type ScreenFilterMode = 'off' | 'dim' | 'hide';

export interface ScreenFilter {
	screenIds: readonly string[];
	mode: ScreenFilterMode;
}

export const noScreenFilter: ScreenFilter = { screenIds: [], mode: 'off' };

/** Chips of the kind filter bar: kinds with at least one node (suggestion nodes aside). */
export function kindChips(
	nodes: readonly DiagramNode[],
	hidden: readonly string[]
): { kind: NodeKind; label: string; color: string; count: number; hidden: boolean }[] {
	const counts = new Map<string, number>();
	for (const node of nodes) {
		if (node.id.startsWith('zombie-')) continue;
		counts.set(node.type, (counts.get(node.type) ?? 0) + 1);
	}
	return filterKinds
		.filter(({ kind }) => (counts.get(kind) ?? 0) > 0)
		.map((entry) => ({
			...entry,
			count: counts.get(entry.kind) ?? 0,
			hidden: hidden.includes(entry.kind)
		}));
}

/**
 * Everything connected to an element placed on the chosen screens (edges followed both
 * ways); null while the screen filter is off.
 */
export function screenSet(
	screens: readonly Screen[],
	edges: readonly DiagramEdge[],
	filter: ScreenFilter
): Set<string> | null {
	if (filter.screenIds.length === 0 || filter.mode === 'off') return null;
	const chosen = new Set(filter.screenIds);
	const set = new Set<string>();
	for (const screen of screens) {
		if (!chosen.has(screen.id)) continue;
		for (const region of screen.regions ?? [])
			for (const id of region.elementIds ?? []) set.add(id);
	}
	let grew = true;
	while (grew) {
		grew = false;
		for (const edge of edges) {
			const hasSource = set.has(edge.source);
			if (hasSource === set.has(edge.target)) continue;
			set.add(hasSource ? edge.target : edge.source);
			grew = true;
		}
	}
	return set;
}

export interface NodeDisplayFields {
	hidden: boolean;
	class: string;
}

/** The display fields the filters give one node. */
export function filteredFields(
	node: DiagramNode,
	hidden: ReadonlySet<string>,
	set: ReadonlySet<string> | null,
	mode: ScreenFilterMode
): NodeDisplayFields {
	if (hidden.has(node.type)) return { hidden: true, class: '' };
	if (set) {
		if (node.type === 'image') return { hidden: false, class: '' };
		if (mode === 'hide') return { hidden: !set.has(node.id), class: '' };
		return { hidden: false, class: set.has(node.id) ? '' : 'dimmed' };
	}
	return { hidden: false, class: node.data.pinned === true ? 'pinned' : '' };
}

/** The nodes whose display fields the filters change, as they are afterwards. */
export function filteredNodes(
	nodes: readonly DiagramNode[],
	edges: readonly DiagramEdge[],
	screens: readonly Screen[],
	hiddenKinds: readonly string[],
	filter: ScreenFilter
): DiagramNode[] {
	const hidden = new Set(hiddenKinds);
	const set = screenSet(screens, edges, filter);
	const changed: DiagramNode[] = [];
	for (const node of nodes) {
		const fields = filteredFields(node, hidden, set, filter.mode);
		if ((node.hidden ?? false) === fields.hidden && (node.class ?? '') === fields.class) continue;
		changed.push({ ...node, ...fields });
	}
	return changed;
}

/**
 * A change extended by the display fields the filters give the nodes of the document it
 * makes (`next`); a node the change writes anyway is written once, with its new fields.
 */
export function withDisplayFields(
	patch: DocumentPatch,
	next: DiagramDocument,
	filter: ScreenFilter
): DocumentPatch {
	const refreshed = filteredNodes(
		next.nodes,
		next.edges,
		next.screens ?? [],
		next.hiddenNodeTypes ?? [],
		filter
	);
	if (!refreshed.length) return patch;
	const byId = new Map(refreshed.map((node) => [node.id, node]));
	const upsertNodes = (patch.upsertNodes ?? []).map((node) => byId.get(node.id) ?? node);
	const written = new Set(upsertNodes.map((node) => node.id));
	upsertNodes.push(...refreshed.filter((node) => !written.has(node.id)));
	return { ...patch, upsertNodes };
}
