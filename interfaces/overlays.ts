/**
 * What the editor draws beside the diagram without storing it, as the engine derives it from
 * each document version: suggestion nodes for validation findings and shadow nodes of
 * shadowed edges. Only their effects are saved (created nodes and edges, and the edges'
 * `shadowed` and `shadowPosition`).
 */
import type { XYPosition } from './diagram';

/** The node that would fix a validation finding. Its id is derived from the node with the finding. */
export interface SuggestionNode {
	/** "zombie-" + kind + "-" + node id, "zombie-replace-…", "zombie-input-…", "zombie-output-…", "zombie-ref-…". */
	id: string;
	/** The suggested node kind. */
	type: string;
	/** Where the engine would put it, beside the node with the finding. */
	position: XYPosition;
	data: {
		label: string;
		isZombie: true;
		/** The node with the finding. */
		suggestedFor: string;
		/** The finding's rule id. */
		violation: string;
		/** The best similarity (0.9 to 1) with a stored node of the same kind; absent below that. */
		autoMatchScore?: number;
		/** Data-point suggestions carry the kind's fields (type, source, sourceDefinition, constraints). */
		[field: string]: unknown;
	};
	/** The edge accepting the suggestion also adds; one end is the suggestion's own id. */
	suggestedEdge?: { source: string; target: string; edgeType: string };
}

/** A copy of a transform drawn near the far end of one of its shadowed edges. */
export interface ShadowNode {
	/** "shadow-" + the edge id. */
	id: string;
	type: 'shadow';
	position: XYPosition;
	data: {
		/** The transform's label, or "Transform". */
		label: string;
		isShadow: true;
		sourceTransformId: string;
		shadowEdgeId: string;
		/** The transform's logic type, or "formula". */
		logicType: string;
	};
}

export interface Shadows {
	nodes: ShadowNode[];
	/** Transforms all of whose edges are drawn through shadows. */
	hiddenTransformIds: string[];
	/** Per shadowed edge, the end drawn to its shadow instead of the transform. */
	redirects: { edgeId: string; end: 'source' | 'target' }[];
}

export const noShadows: Shadows = Object.freeze({
	nodes: [],
	hiddenTransformIds: [],
	redirects: []
}) as unknown as Shadows;
