/**
 * The properties panel's working copy: one value per editable field, read from the node once
 * when the panel opens, and the partial data record a save hands to the editor.
 */
import type { DiagramNode, LogicType, TableColumn, WorkflowMember } from '$interfaces/diagram';

export interface WorkingCopy {
	label: string;
	dataType: string;
	source: string;
	sourceDefinition: string;
	constraintsText: string;
	wireframeRef: string;
	description: string;
	logicType: string;
	logicContent: string;
	sourceType: string;
	endpoint: string;
	columns: TableColumn[];
	members: WorkflowMember[];
	actorType: string;
}

const text = (value: unknown, fallback = ''): string =>
	typeof value === 'string' ? value : fallback;

function isRecord(value: unknown): value is Record<string, unknown> {
	return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The form's starting values for `node`. Rows are copies: editing them leaves the node alone. */
export function workingCopy(node: DiagramNode): WorkingCopy {
	const data: Record<string, unknown> = isRecord(node.data) ? node.data : {};
	const constraints = Array.isArray(data.constraints) ? data.constraints : [];
	return {
		label: text(data.label),
		dataType: text(data.type, 'string'),
		source: text(data.source, 'captured'),
		sourceDefinition: text(data.sourceDefinition),
		constraintsText: constraints.map(String).join(', '),
		wireframeRef: text(data.wireframeRef),
		description: text(data.description),
		logicType: text(data.type, 'formula'),
		logicContent: isRecord(data.logic) ? text(data.logic.content) : '',
		sourceType: text(data.sourceType, 'database'),
		endpoint: text(data.endpoint),
		columns: rows(data.columns) as TableColumn[],
		members: rows(data.members) as WorkflowMember[],
		actorType: text(data.actorType, 'user')
	};
}

/** Shallow copies of a list's entries; anything but a list gives none. */
function rows(value: unknown): Record<string, unknown>[] {
	if (!Array.isArray(value)) return [];
	return value.map((row) =>
		isRecord(row) ? { ...row } : { name: typeof row === 'string' ? row : '' }
	);
}

/** "a, , b ," → ["a", "b"]: comma-separated pieces, trimmed, empty ones dropped, order kept. */
export function parseConstraints(constraintsText: string): string[] {
	return constraintsText
		.split(',')
		.map((piece) => piece.trim())
		.filter((piece) => piece !== '');
}

/**
 * The fields a save hands to the editor for a node of `kind`, or null for kinds the panel does
 * not save (images and kinds it does not know). Rows go over as they stand, empty names too.
 */
export function partialRecord(kind: string, copy: WorkingCopy): Record<string, unknown> | null {
	const label = copy.label;
	switch (kind) {
		case 'datapoint':
			return {
				label,
				type: copy.dataType,
				source: copy.source,
				sourceDefinition: copy.sourceDefinition,
				constraints: parseConstraints(copy.constraintsText)
			};
		case 'component':
			return { label, wireframeRef: copy.wireframeRef };
		case 'transform': {
			const record: Record<string, unknown> = {
				label,
				type: copy.logicType,
				description: copy.description,
				logic: { type: 'formula', content: copy.logicContent }
			};
			if (copy.logicType === 'workflow') record.members = copy.members.map((row) => ({ ...row }));
			return record;
		}
		case 'table':
			return {
				label,
				sourceType: copy.sourceType,
				endpoint: copy.endpoint,
				columns: copy.columns.map((row) => ({ ...row }))
			};
		case 'actor':
			return { label, actorType: copy.actorType, description: copy.description };
		case 'screen':
			return { label };
		default:
			return null;
	}
}

/** The transforms a workflow's member may link to: every other transform that is no workflow. */
export function linkCandidates(node: DiagramNode, allNodes: readonly DiagramNode[]): DiagramNode[] {
	return allNodes.filter(
		(other) =>
			other.type === 'transform' &&
			other.id !== node.id &&
			(other.data as { type?: unknown }).type !== 'workflow'
	);
}

/** How a link candidate is listed: its label, or the start of its id when it has none. */
export function candidateName(node: DiagramNode): string {
	const label = (node.data as { label?: unknown }).label;
	return typeof label === 'string' && label !== '' ? label : node.id.slice(0, 8);
}

/** A member row after choosing a logic type; "" (the "type" entry) clears it. */
export function withLogicType(member: WorkflowMember, logicType: string): WorkflowMember {
	const row = { ...member };
	if (logicType === '') delete row.logicType;
	else row.logicType = logicType as LogicType;
	return row;
}

/** A member row after choosing a link; "" (the "unlinked" entry) clears it. */
export function withLink(member: WorkflowMember, transformId: string): WorkflowMember {
	const row = { ...member };
	if (transformId === '') delete row.transformId;
	else row.transformId = transformId;
	return row;
}
