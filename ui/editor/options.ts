/**
 * The fixed choices the editor offers for a node's fields, in the order they are shown, with
 * the colours their buttons are drawn in. The palette and the properties panel read them from
 * here; the data types and their colours come from the engine's catalog.
 */
import type { Catalog } from '$engine';
import type {
	ActorType,
	DataSource,
	DataType,
	LogicType,
	TableSourceType
} from '$interfaces/diagram';
import type { LayoutDirection } from './host';

export interface DataTypeOption {
	value: DataType;
	colour: string;
}

const dataTypesOf = new WeakMap<Catalog, readonly DataTypeOption[]>();

/** The data types in the engine's catalog order, each with its colour there. */
export function dataTypeOptions(catalog: Catalog): readonly DataTypeOption[] {
	let options = dataTypesOf.get(catalog);
	if (!options) {
		options = catalog.dataTypes.map((entry) => ({ value: entry.type, colour: entry.colour }));
		dataTypesOf.set(catalog, options);
	}
	return options;
}

export interface SourceOption {
	value: DataSource;
	/** The palette group's heading. */
	group: string;
}

export const sources: readonly SourceOption[] = [
	{ value: 'captured', group: 'Captured (User Input)' },
	{ value: 'retrieved', group: 'Retrieved (From source)' },
	{ value: 'inferred', group: 'Inferred (Computed)' }
];

export interface LogicTypeOption {
	value: LogicType;
	background: string;
	text: string;
}

export const logicTypes: readonly LogicTypeOption[] = [
	{ value: 'formula', background: '#fef3c7', text: '#92400e' },
	{ value: 'validation', background: '#dcfce7', text: '#166534' },
	{ value: 'workflow', background: '#e0e7ff', text: '#4338ca' }
];

export interface LabelledOption<T extends string> {
	value: T;
	/** Button text. */
	text: string;
	colour: string;
}

export const tableSources: readonly LabelledOption<TableSourceType>[] = [
	{ value: 'database', text: 'Database', colour: '#3b82f6' },
	{ value: 'api', text: 'API', colour: '#22c55e' },
	{ value: 'file', text: 'File', colour: '#f59e0b' },
	{ value: 'manual', text: 'Manual', colour: '#64748b' }
];

export const actorTypes: readonly LabelledOption<ActorType>[] = [
	{ value: 'user', text: 'User', colour: '#ec4899' },
	{ value: 'ai', text: 'AI Agent', colour: '#8b5cf6' },
	{ value: 'third-party', text: '3rd Party', colour: '#64748b' },
	{ value: 'tbd', text: 'TBD', colour: '#94a3b8' }
];

export interface DirectionOption {
	value: LayoutDirection;
	title: string;
	arrow: string;
}

export const layoutDirections: readonly DirectionOption[] = [
	{ value: 'TB', title: 'Top-Down', arrow: '↓' },
	{ value: 'BT', title: 'Bottom-Up', arrow: '↑' },
	{ value: 'LR', title: 'Left-Right', arrow: '→' },
	{ value: 'RL', title: 'Right-Left', arrow: '←' }
];
