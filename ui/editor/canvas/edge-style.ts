/** How the "typed" edge is stroked. */
import { DEFAULT_EDGE_COLOUR, type CanvasPalette } from './styles';

export interface EdgeStroke {
	colour: string;
	width: number;
	dash: string | undefined;
	opacity: number;
	filter: string | undefined;
}

export const SELECTED_GLOW = 'drop-shadow(0 0 4px rgba(59, 130, 246, 0.6))';

export function edgeKindOf(data: Record<string, unknown> | undefined): string {
	return typeof data?.edgeType === 'string' ? data.edgeType : 'flows-to';
}

export function edgeStroke(
	data: Record<string, unknown> | undefined,
	selected: boolean,
	palette: CanvasPalette
): EdgeStroke {
	const kind = palette.edgeKind(edgeKindOf(data));
	const muted = data?.isMuted === true;
	return {
		colour: kind.colour ?? DEFAULT_EDGE_COLOUR,
		width: muted ? 1.5 : selected ? 3 : 2,
		dash: muted ? '4 3' : kind.dash,
		opacity: muted ? 0.35 : 1,
		filter: selected ? SELECTED_GLOW : undefined
	};
}

/** The dash length of a live-inserted edge drawing itself in: 1.4 × the straight distance. */
export function drawInLength(sx: number, sy: number, tx: number, ty: number): number {
	return Math.ceil(Math.hypot(tx - sx, ty - sy) * 1.4);
}
