/** Small texts and sizes the node cards show. */

/** "3 regions", "1 region", "0 regions". */
export function countWithNoun(count: number, noun: string): string {
	return `${count} ${noun}${count === 1 ? '' : 's'}`;
}

/** Images are drawn no wider than this. */
export const IMAGE_MAX_WIDTH = 400;

/** The drawn size of an image: its width up to 400 px, with a proportional height. */
export function imageDrawnSize(width: unknown, height: unknown): { width: number; height: number } {
	const w = typeof width === 'number' && width > 0 ? width : IMAGE_MAX_WIDTH;
	const h = typeof height === 'number' && height > 0 ? height : (w * 3) / 4;
	const drawnWidth = Math.min(w, IMAGE_MAX_WIDTH);
	return { width: drawnWidth, height: Math.round((h * drawnWidth) / w) };
}

/** The first `limit` items and how many more there are. */
export function firstOf<T>(
	items: readonly T[] | undefined,
	limit: number
): { shown: T[]; more: number } {
	const list = items ?? [];
	return { shown: list.slice(0, limit), more: Math.max(0, list.length - limit) };
}

/** The table source badge: text and colours. */
export function tableSourceBadge(sourceType: unknown): {
	text: string;
	colour: string;
	background: string;
} {
	switch (sourceType) {
		case 'api':
			return { text: 'API', colour: '#166534', background: '#dcfce7' };
		case 'file':
			return { text: 'FILE', colour: '#92400e', background: '#fef3c7' };
		case 'manual':
			return { text: 'MAN', colour: '#475569', background: '#f1f5f9' };
		default:
			return { text: 'DB', colour: '#1d4ed8', background: '#dbeafe' };
	}
}

/** The data point source badge colours. */
export function sourceBadge(source: unknown): { colour: string; background: string } {
	if (source === 'captured') return { colour: '#1d4ed8', background: '#dbeafe' };
	if (source === 'retrieved') return { colour: '#92400e', background: '#fef3c7' };
	return { colour: '#6b7280', background: '#f3f4f6' };
}

const actorColours: Record<string, string> = {
	user: '#ec4899',
	ai: '#8b5cf6',
	'third-party': '#64748b'
};

export function actorColour(actorType: unknown): string {
	return (typeof actorType === 'string' && actorColours[actorType]) || '#94a3b8';
}

const transformLooks = {
	formula: { from: '#fef9c3', to: '#fef08a', border: '#eab308', ring: '#f59e0b', icon: 'f' },
	validation: { from: '#dcfce7', to: '#bbf7d0', border: '#22c55e', ring: '#22c55e', icon: '✓' },
	workflow: { from: '#e0e7ff', to: '#c7d2fe', border: '#6366f1', ring: '#6366f1', icon: '→' }
} as const;

export function transformLook(type: unknown) {
	return transformLooks[type as keyof typeof transformLooks] ?? transformLooks.formula;
}

/** The icon of a workflow member by its logic type. */
export function memberIcon(logicType: unknown): string {
	return logicType === 'formula' || logicType === 'validation' || logicType === 'workflow'
		? transformLooks[logicType].icon
		: '·';
}

const validationRings: Record<string, string> = { error: '#ef4444', warning: '#f59e0b' };

/** The validation class of a card: only errors and warnings are drawn. */
export function validationClass(severity: unknown): string {
	return severity === 'error' || severity === 'warning' ? `validation-${severity}` : '';
}

/**
 * The ring around a card (a box shadow): the validation ring when there is one, else the
 * selection ring in the card's own colour when selected.
 */
export function ringShadow(
	severity: unknown,
	selected: boolean,
	selectedColour: string,
	width = 2
): string {
	const validation = typeof severity === 'string' ? validationRings[severity] : undefined;
	if (validation) return `0 0 0 ${width}px ${validation}`;
	return selected ? `0 0 0 ${width}px ${selectedColour}` : 'none';
}

const shadowLooks = {
	formula: { from: '#fefce8', to: '#fef9c3', border: '#eab308', icon: 'f' },
	validation: { from: '#f0fdf4', to: '#dcfce7', border: '#22c55e', icon: '✓' },
	workflow: { from: '#eef2ff', to: '#e0e7ff', border: '#6366f1', icon: '→' }
} as const;

/** A shadow node's colours and icon by its transform's logic type (formula for any other). */
export function shadowLook(logicType: unknown) {
	return shadowLooks[logicType as keyof typeof shadowLooks] ?? shadowLooks.formula;
}

/** The finding under a suggestion's label: its rule id with blanks for dashes, in capitals. */
export function suggestionRule(violation: unknown): string {
	const text = typeof violation === 'string' && violation !== '' ? violation : 'suggestion';
	return text.replaceAll('-', ' ').toUpperCase();
}

/** "⚡ 95% match" for a match score, or null when the suggestion has none. */
export function matchBadge(score: unknown): string | null {
	return typeof score === 'number' && Number.isFinite(score)
		? `⚡ ${Math.round(score * 100)}% match`
		: null;
}
