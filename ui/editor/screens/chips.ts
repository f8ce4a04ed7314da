/** The chips a region shows for its element ids: what each listed node is, at a glance. */
import type { DiagramNode } from '$interfaces/diagram';

export interface Chip {
	id: string;
	label: string;
	icon: string;
	colour: string;
	missing: boolean;
}

const GREY = '#6b7280';
const LOGIC: Readonly<Record<string, { colour: string; icon: string }>> = {
	formula: { colour: '#f59e0b', icon: 'ƒ' },
	validation: { colour: '#22c55e', icon: '✓' },
	workflow: { colour: '#6366f1', icon: '→' }
};

function text(value: unknown): string {
	return typeof value === 'string' ? value : '';
}

/** One chip per element id, in order; `typeColour` gives a data type's colour (none when unknown). */
export function regionChips(
	elementIds: readonly string[],
	nodes: ReadonlyMap<string, DiagramNode>,
	typeColour: (type: string) => string | undefined
): Chip[] {
	return elementIds.map((id) => {
		const node = nodes.get(id);
		if (!node) return { id, label: 'Missing', icon: '!', colour: '#ef4444', missing: true };
		const label = text(node.data.label);
		switch (node.type) {
			case 'datapoint':
				return {
					id,
					label,
					icon: (node.data.source ?? 'captured') === 'captured' ? '●' : '◌',
					colour: typeColour(text(node.data.type) || 'string') ?? GREY,
					missing: false
				};
			case 'component':
				return { id, label, icon: '□', colour: '#3b82f6', missing: false };
			case 'transform': {
				const logic = LOGIC[text(node.data.logicType)] ?? { colour: GREY, icon: '?' };
				return { id, label, ...logic, missing: false };
			}
			default:
				return { id, label: 'Unknown', icon: '?', colour: GREY, missing: false };
		}
	});
}
