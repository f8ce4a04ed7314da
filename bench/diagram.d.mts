import type { DiagramDocument } from '../interfaces/diagram';

/** A deterministic diagram of `size` nodes that breaks every validation rule somewhere. */
export declare function generateDiagram(size: number, seed?: number): DiagramDocument;
