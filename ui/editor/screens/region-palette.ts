/**
 * The region element palette's rules: which nodes it lists and how each is drawn, its fuzzy
 * search, the near-duplicate warning of its create form, and the data of the element it
 * creates.
 */
import type {
	DataSource,
	DataType,
	DiagramNode,
	LogicType,
	NodeKind,
	Region
} from '$interfaces/diagram';
import { FuzzyList, type FuzzyResult } from '../fuzzy';

/** The kinds of node that can be placed in a region from the palette, in group order. */
export const ELEMENT_KINDS = ['datapoint', 'component', 'transform'] as const;
export type ElementKind = (typeof ELEMENT_KINDS)[number] & NodeKind;

export const ELEMENT_GROUPS: readonly { kind: ElementKind; title: string; choice: string }[] = [
	{ kind: 'datapoint', title: 'Data Points', choice: 'Data Point' },
	{ kind: 'component', title: 'Components', choice: 'Component' },
	{ kind: 'transform', title: 'Transforms', choice: 'Transform' }
];

/** Offered for a new data point ("tbd" is not). */
export const ELEMENT_DATA_TYPES: readonly DataType[] = [
	'string',
	'number',
	'boolean',
	'object',
	'array'
];
export const ELEMENT_SOURCES: readonly { value: DataSource; text: string }[] = [
	{ value: 'captured', text: 'Captured (user input)' },
	{ value: 'retrieved', text: 'Retrieved (from source)' },
	{ value: 'inferred', text: 'Inferred (computed)' }
];
export const ELEMENT_LOGIC_TYPES: readonly { value: LogicType; text: string }[] = [
	{ value: 'formula', text: 'Formula' },
	{ value: 'validation', text: 'Validation' },
	{ value: 'workflow', text: 'Workflow' }
];

/** A warning is shown only for a match better (lower) than this. */
const NEAR_DUPLICATE_SCORE = 0.3;
const NEUTRAL = '#6b7280';
const COMPONENT_COLOUR = '#3b82f6';
const TRANSFORM_COLOURS: Record<string, string> = {
	formula: '#f59e0b',
	validation: '#22c55e',
	workflow: '#6366f1'
};

const isElement = (node: DiagramNode) => (ELEMENT_KINDS as readonly string[]).includes(node.type);

/** The nodes the palette lists: data points, components and transforms, in diagram order. */
export function paletteElements(nodes: readonly DiagramNode[]): DiagramNode[] {
	return nodes.filter(isElement);
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

export const labelOf = (node: DiagramNode) => text(node.data.label) || 'Untitled';

/** The line under an element's label. */
export function secondLine(node: DiagramNode): string {
	const data = node.data;
	if (node.type === 'datapoint') return `${text(data.type)} · ${text(data.source)}`;
	if (node.type === 'component') return text(data.wireframeRef) || 'component';
	return text(data.type);
}

/** The colour of an element's bar; `dataTypeColour` is the catalog's colour of a data type. */
export function barColour(
	node: DiagramNode,
	dataTypeColour: (type: string) => string | undefined
): string {
	if (node.type === 'datapoint') return dataTypeColour(text(node.data.type)) ?? NEUTRAL;
	if (node.type === 'component') return COMPONENT_COLOUR;
	return TRANSFORM_COLOURS[text(node.data.type)] ?? NEUTRAL;
}

/** How an element stands towards the open screen: in the selected region, and in how many regions. */
export function placement(
	nodeId: string,
	regions: readonly Region[],
	selectedRegionId: string | null
): { inSelected: boolean; regionCount: number } {
	let regionCount = 0;
	let inSelected = false;
	for (const region of regions) {
		if (!region.elementIds.includes(nodeId)) continue;
		regionCount += 1;
		if (region.id === selectedRegionId) inSelected = true;
	}
	return { inSelected, regionCount };
}

export interface NearDuplicate {
	/** The matched node's label as shown in bold. */
	label: string;
	/** How close the match is, 0 to 100. */
	percent: number;
}

/**
 * The palette's matcher: label, type, description and source definition, weighted, with
 * scores from 0 (perfect) to 1 and matches up to 0.4; one per node list.
 */
export class ElementSearch {
	readonly #list = new FuzzyList<DiagramNode, DiagramNode>(paletteElements, {
		keys: [
			{ name: 'data.label', weight: 2 },
			{ name: 'data.type', weight: 1 },
			{ name: 'data.description', weight: 0.8 },
			{ name: 'data.sourceDefinition', weight: 0.5 }
		],
		threshold: 0.4,
		includeScore: true
	});

	/** The listed nodes matching the query, best first; none for a blank query. */
	search(nodes: readonly DiagramNode[], query: string): FuzzyResult<DiagramNode>[] {
		return this.#list.search(nodes, query);
	}

	/** The existing element a new label comes close to (score below 0.3), or null. */
	nearDuplicate(nodes: readonly DiagramNode[], label: string): NearDuplicate | null {
		const best = this.search(nodes, label)[0];
		if (!best || best.score === undefined || best.score >= NEAR_DUPLICATE_SCORE) return null;
		return { label: text(best.item.data.label), percent: Math.round((1 - best.score) * 100) };
	}
}

/** The listed node a warning's "Use This" places: the first whose label is the shown one. */
export function namedElement(nodes: readonly DiagramNode[], label: string): DiagramNode | null {
	return paletteElements(nodes).find((node) => node.data.label === label) ?? null;
}

export interface ElementForm {
	kind: ElementKind;
	label: string;
	dataType: DataType;
	source: DataSource;
	logicType: LogicType;
}

/** The `data` of the element the create form makes; null while its label is blank. */
export function newElementData(form: ElementForm): Record<string, unknown> | null {
	const label = form.label.trim();
	if (label === '') return null;
	switch (form.kind) {
		case 'datapoint':
			return {
				label,
				type: form.dataType,
				source: form.source,
				sourceDefinition: '',
				constraints: []
			};
		case 'component':
			return { label, displays: [], captures: [] };
		case 'transform':
			return {
				label,
				type: form.logicType,
				description: '',
				inputs: [],
				outputs: [],
				logic: { type: 'formula', content: '' }
			};
	}
}
