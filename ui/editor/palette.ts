/**
 * What the palette creates: the data of every new node a palette button (clicked, dragged or
 * pressed as a shortcut) stands for, where a clicked node is placed, and the payload a dragged
 * button carries to the canvas. These rules are the only source of new nodes' data.
 */
import type {
	ActorType,
	DataSource,
	DataType,
	DiagramNode,
	LogicType,
	TableSourceType,
	XYPosition
} from '$interfaces/diagram';
import type { PalettePayload } from './host';

export type PaletteEntry =
	| { kind: 'datapoint'; source: DataSource; dataType: DataType }
	| { kind: 'actor'; actorType: ActorType }
	| { kind: 'component' }
	| { kind: 'table'; sourceType: TableSourceType }
	| { kind: 'transform'; logicType: LogicType };

/** The keyboard's creation shortcuts: the palette entries the keys D, C and T stand for. */
export const shortcutEntries: Readonly<Record<'d' | 'c' | 't', PaletteEntry>> = {
	d: { kind: 'datapoint', source: 'captured', dataType: 'string' },
	c: { kind: 'component' },
	t: { kind: 'transform', logicType: 'formula' }
};

/** Where randomness and fresh ids come from; the app uses the defaults. */
export interface CreationSources {
	/** A fresh id per call: a random UUID v4 by default. */
	newId?: () => string;
	/** Uniform in [0, 1), like Math.random. */
	random?: () => number;
}

const columns = 8;

const newUuid = () => crypto.randomUUID();

/** "third-party" → "Third-party". */
export function capitalise(text: string): string {
	return text.charAt(0).toUpperCase() + text.slice(1);
}

/**
 * Where the next clicked palette node goes: an 8-column grid filled row by row, counted over
 * the nodes that are not images, each place shaken by up to 7.5 px either way so that nodes
 * added to the same place do not hide each other exactly.
 */
export function nextPalettePosition(
	nodes: readonly DiagramNode[],
	random: () => number = Math.random
): XYPosition {
	const count = nodes.filter((node) => node.type !== 'image').length;
	const column = count % columns;
	const row = Math.floor(count / columns);
	const jitter = () => (random() - 0.5) * 15;
	return { x: 300 + column * 280 + jitter(), y: 200 + row * 160 + jitter() };
}

/** The `data` of a node created by clicking a palette button. */
export function paletteData(entry: PaletteEntry): Record<string, unknown> {
	switch (entry.kind) {
		case 'datapoint':
			return {
				label: `New ${entry.dataType}`,
				type: entry.dataType,
				source: entry.source,
				sourceDefinition: '',
				constraints: []
			};
		case 'actor':
			return { label: `New ${capitalise(entry.actorType)}`, actorType: entry.actorType };
		case 'component':
			return { label: 'New Component', displays: [], captures: [] };
		case 'table':
			return {
				label: `New ${entry.sourceType} table`,
				columns: [],
				sourceType: entry.sourceType,
				endpoint: ''
			};
		case 'transform':
			return transformData(`New ${entry.logicType}`, entry.logicType);
	}
}

function transformData(label: string, logicType: string): Record<string, unknown> {
	return {
		label,
		type: logicType,
		description: '',
		inputs: [],
		outputs: [],
		logic: { type: 'formula', content: '' }
	};
}

/** A new node for a clicked palette button, at the next palette position. */
export function paletteNode(
	entry: PaletteEntry,
	nodes: readonly DiagramNode[],
	sources: CreationSources = {}
): DiagramNode {
	const position = nextPalettePosition(nodes, sources.random);
	return { id: (sources.newId ?? newUuid)(), type: entry.kind, position, data: paletteData(entry) };
}

/** What a palette button carries while it is dragged. The data type is not carried. */
export function palettePayload(entry: PaletteEntry): PalettePayload {
	const payload = (subType?: string): PalettePayload =>
		subType === undefined
			? { type: entry.kind, _isPelorantNode: true }
			: { type: entry.kind, subType, _isPelorantNode: true };
	switch (entry.kind) {
		case 'datapoint':
			return payload(entry.source);
		case 'actor':
			return payload(entry.actorType);
		case 'component':
			return payload();
		case 'table':
			return payload(entry.sourceType);
		case 'transform':
			return payload(entry.logicType);
	}
}

const paletteKinds = new Set<string>(['datapoint', 'actor', 'component', 'table', 'transform']);

/** The `data` of a node created by dropping a palette payload on the canvas. */
export function payloadData(payload: PalettePayload): Record<string, unknown> {
	const { type, subType } = payload;
	const label = `New ${capitalise(type)}`;
	switch (type) {
		case 'actor':
			return subType === undefined
				? { label }
				: { label: `New ${capitalise(subType)}`, actorType: subType };
		case 'datapoint':
			return {
				label,
				type: 'string',
				source: subType ?? 'captured',
				sourceDefinition: '',
				constraints: []
			};
		case 'table':
			return { label, sourceType: subType ?? 'database', columns: [] };
		case 'transform':
			return transformData(label, subType ?? 'formula');
		default:
			return { label };
	}
}

/**
 * A new node for a palette payload dropped at `position` (diagram coordinates), or null for a
 * payload of a kind the palette does not create (such drops are ignored).
 */
export function nodeFromPayload(
	payload: PalettePayload,
	position: XYPosition,
	sources: Pick<CreationSources, 'newId'> = {}
): DiagramNode | null {
	if (!paletteKinds.has(payload.type)) return null;
	const subType = typeof payload.subType === 'string' ? payload.subType : undefined;
	payload = subType === undefined ? { type: payload.type, _isPelorantNode: true } : payload;
	return {
		id: (sources.newId ?? newUuid)(),
		type: payload.type,
		position: { x: position.x, y: position.y },
		data: payloadData(payload)
	};
}

/** A picture loaded for the canvas. */
export interface LoadedImage {
	url: string;
	width: number;
	height: number;
	/** The file name without its extension. */
	name: string;
}

/** A new image node, placed 30 px further down and right than the images already there. */
export function imageNode(
	image: LoadedImage,
	nodes: readonly DiagramNode[],
	sources: Pick<CreationSources, 'newId'> = {}
): DiagramNode {
	const offset = 50 + 30 * nodes.filter((node) => node.type === 'image').length;
	return {
		id: (sources.newId ?? newUuid)(),
		type: 'image',
		position: { x: offset, y: offset },
		data: {
			url: image.url,
			width: image.width,
			height: image.height,
			opacity: 0.8,
			label: image.name
		}
	};
}
