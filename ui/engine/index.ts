export { Engine, EngineError } from './engine';
export type {
	Catalog,
	ColumnDrop,
	ColumnDropOutcome,
	Connection,
	ConnectOutcome,
	DocumentCounts,
	EngineSources,
	SpecExportOptions
} from './engine';
export { applyPatch } from './patch';
export { startEngine, engine } from './load';
