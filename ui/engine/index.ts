export { Engine, EngineError } from './engine';
export type {
	ActionResult,
	AppliedReply,
	Catalog,
	ColumnDrop,
	ColumnDropOutcome,
	ConcurrentMerge,
	Connection,
	ConnectOutcome,
	DocumentCounts,
	DocumentReading,
	EngineSources,
	MergeConflict,
	MergeConflictReason,
	SetAsideRecord,
	SourceFile,
	SpecExportOptions,
	TurnCheck
} from './engine';
export { applyPatch } from './patch';
export { startEngine, engine } from './load';
