export { Engine, EngineError } from './engine';
export type {
	ActionResult,
	AppliedReply,
	Catalog,
	ColumnDrop,
	ColumnDropOutcome,
	Connection,
	ConnectOutcome,
	DocumentCounts,
	DocumentReading,
	EngineSources,
	SetAsideRecord,
	SourceFile,
	SpecExportOptions,
	TurnCheck
} from './engine';
export { applyPatch } from './patch';
export { startEngine, engine } from './load';
