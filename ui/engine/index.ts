export { Engine, EngineError } from './engine';
export type { Catalog, Connection, ConnectOutcome, DocumentCounts, EngineSources } from './engine';
export { applyPatch } from './patch';
export { startEngine, engine } from './load';
