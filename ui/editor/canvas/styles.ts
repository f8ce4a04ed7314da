/**
 * Colours and handle ids as the canvas draws them. The tables themselves live in the engine's
 * catalog; this module only turns them into lookups (built once per catalog).
 */
import { engine, type Catalog } from '$engine';

/** Drawn when a kind or data type has no colour of its own. */
export const FALLBACK_COLOUR = '#94a3b8';
/** The canvas's default edge colour, for edge kinds without a colour. */
export const DEFAULT_EDGE_COLOUR = '#b1b1b7';

export interface CanvasPalette {
	kindColour(kind: string): string;
	dataTypeColour(type: string | undefined): string;
	/** Colour and dash pattern of an edge kind; `colour` is undefined for an unknown kind. */
	edgeKind(kind: string): { colour: string | undefined; dash: string | undefined };
	readonly targetHandles: readonly string[];
	readonly sourceHandles: readonly string[];
}

const dashByLine: Record<string, string | undefined> = {
	solid: undefined,
	dashed: '6 4',
	dotted: '2 3'
};

const built = new WeakMap<Catalog, CanvasPalette>();

export function paletteOf(catalog: Catalog): CanvasPalette {
	let palette = built.get(catalog);
	if (palette) return palette;
	const kinds = new Map(catalog.kinds.map((k) => [k.kind as string, k.colour]));
	const types = new Map(catalog.dataTypes.map((t) => [t.type as string, t.colour]));
	const edges = new Map(catalog.edgeKinds.map((e) => [e.kind, e]));
	palette = {
		kindColour: (kind) => kinds.get(kind) ?? FALLBACK_COLOUR,
		dataTypeColour: (type) => (type && types.get(type)) || (types.get('tbd') ?? FALLBACK_COLOUR),
		edgeKind: (kind) => {
			const entry = edges.get(kind);
			return { colour: entry?.colour, dash: entry ? dashByLine[entry.line] : undefined };
		},
		targetHandles: catalog.handles.filter((h) => h.startsWith('target-')),
		sourceHandles: catalog.handles.filter((h) => h.startsWith('source-'))
	};
	built.set(catalog, palette);
	return palette;
}

/** The palette of the app's loaded engine. */
export function canvasPalette(): CanvasPalette {
	return paletteOf(engine().catalog);
}
