/**
 * What a drop on the canvas means: reading the dragged payload and turning the pointer into a
 * diagram position. What a dropped column becomes is the engine's to say (`dropColumn`).
 */
import type { XYPosition } from '$interfaces/diagram';
import type { ColumnPayload, PalettePayload, Viewport } from '$editor/host';

export type DropPayload =
	{ kind: 'palette'; payload: PalettePayload } | { kind: 'column'; payload: ColumnPayload };

/** The part of a DataTransfer a drop reads. */
export interface DragData {
	getData(format: string): string;
}

function isRecord(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * The payload of a drop: "text/plain", or "application/json" when that is empty, parsed as
 * JSON. Anything missing, unparsable or of no known shape is null (the drop is ignored).
 */
export function readDropPayload(data: DragData | null | undefined): DropPayload | null {
	if (!data) return null;
	const text = data.getData('text/plain') || data.getData('application/json');
	if (!text) return null;
	let value: unknown;
	try {
		value = JSON.parse(text);
	} catch {
		return null;
	}
	if (!isRecord(value)) return null;
	if (value._isPelorantNode) {
		if (typeof value.type !== 'string') return null;
		return { kind: 'palette', payload: value as unknown as PalettePayload };
	}
	if (value.type === 'table-column') {
		if (typeof value.tableNodeId !== 'string') return null;
		return {
			kind: 'column',
			payload: {
				type: 'table-column',
				tableNodeId: value.tableNodeId,
				columnName: typeof value.columnName === 'string' ? value.columnName : '',
				columnType: typeof value.columnType === 'string' ? value.columnType : 'tbd'
			}
		};
	}
	return null;
}

/** A pointer position on the page as a diagram position, given the canvas box and viewport. */
export function toDiagramPosition(
	pointer: { clientX: number; clientY: number },
	canvas: { left: number; top: number },
	viewport: Viewport
): XYPosition {
	return {
		x: (pointer.clientX - canvas.left - viewport.x) / viewport.zoom,
		y: (pointer.clientY - canvas.top - viewport.y) / viewport.zoom
	};
}

/** The drag data of a table's column row. */
export function columnDragData(
	tableNodeId: string,
	column: { name: string; type: string }
): string {
	const payload: ColumnPayload = {
		type: 'table-column',
		tableNodeId,
		columnName: column.name,
		columnType: column.type
	};
	return JSON.stringify(payload);
}
