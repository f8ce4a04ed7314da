/**
 * What the analysis panel writes: summaries, count lines, badges and colours. The findings
 * themselves come from the engine; this module only words and colours them.
 */
import type { EditorMode, Severity } from '$interfaces/diagram';
import type { Finding, StructureAnalysis, ValidationResult } from '$interfaces/analysis';

export type AnalysisTab = 'structure' | 'dataflow';

/** n + noun, with "s" unless n is 1. */
export function counted(n: number, noun: string, plural = `${noun}s`): string {
	return `${n} ${n === 1 ? noun : plural}`;
}

export function structureSummary(structure: StructureAnalysis): string {
	return `${counted(structure.orphans.length, 'orphan')}, ${counted(structure.duplicateGroups.length, 'duplicate group')}`;
}

export function structureBadge(structure: StructureAnalysis): number {
	return structure.orphans.length + structure.duplicateGroups.length;
}

export function dataFlowSummary(validation: ValidationResult | null, mode: EditorMode): string {
	if (!validation) return 'No validation data available';
	if (mode !== 'strict') return counted(validation.totalIssues, 'hint');
	let text = validation.canExport
		? 'Ready to export'
		: `${counted(validation.errorCount, 'error')} must be fixed`;
	if (validation.warningCount > 0) text += ` · ${counted(validation.warningCount, 'warning')}`;
	return text;
}

/** A rule id as a badge: hyphens become blanks. */
export function ruleBadge(rule: string): string {
	return rule.replaceAll('-', ' ');
}

export interface SeverityColours {
	border: string;
	fill: string;
	badgeFill: string;
	badgeText: string;
	heading: string;
}

export const SEVERITY_COLOURS: Record<Severity, SeverityColours> = {
	error: {
		border: '#fca5a5',
		fill: '#fef2f2',
		badgeFill: '#fee2e2',
		badgeText: '#991b1b',
		heading: '#dc2626'
	},
	warning: {
		border: '#fde68a',
		fill: '#fffbeb',
		badgeFill: '#fef3c7',
		badgeText: '#92400e',
		heading: '#d97706'
	},
	info: {
		border: '#bfdbfe',
		fill: '#eff6ff',
		badgeFill: '#dbeafe',
		badgeText: '#1e40af',
		heading: '#2563eb'
	},
	hint: {
		border: '#e2e8f0',
		fill: '#f8fafc',
		badgeFill: '#f1f5f9',
		badgeText: '#64748b',
		heading: '#94a3b8'
	}
};

/** In design mode every finding is shown as a hint. */
export function shownSeverity(finding: Finding, mode: EditorMode): Severity {
	return mode === 'strict' ? finding.severity : 'hint';
}

const KIND_BADGES: Record<string, { fill: string; text: string }> = {
	datapoint: { fill: '#dbeafe', text: '#1d4ed8' },
	component: { fill: '#e2e8f0', text: '#475569' },
	transform: { fill: '#fef3c7', text: '#92400e' },
	table: { fill: '#e0f2fe', text: '#0369a1' }
};
const OTHER_KIND = { fill: '#fce7f3', text: '#9d174d' };

export function kindBadge(kind: string): { fill: string; text: string } {
	return KIND_BADGES[kind] ?? OTHER_KIND;
}

/**
 * The Data Flow tab's sections in their order: heading, the count line's words, and whether
 * items take their finding's severity colours (the others are drawn as warnings).
 */
export const SECTIONS = [
	{
		key: 'workflowIssues',
		heading: 'Workflow Issues',
		count: (n: number) => counted(n, 'issue'),
		graded: false
	},
	{
		key: 'datapointSourceIssues',
		heading: 'DataPoint Source Issues',
		count: (n: number) => counted(n, 'issue'),
		graded: false
	},
	{
		key: 'transformIssues',
		heading: 'Transform Issues',
		count: (n: number) => counted(n, 'issue'),
		graded: false
	},
	{
		key: 'componentReferenceIssues',
		heading: 'Component Reference Issues',
		count: (n: number) => counted(n, 'issue'),
		graded: false
	},
	{
		key: 'typeMismatches',
		heading: 'Type Mismatches',
		count: (n: number) => counted(n, 'issue'),
		graded: false
	},
	{
		key: 'circularDependencies',
		heading: 'Circular Dependencies',
		count: (n: number) => `${counted(n, 'cycle')} detected`,
		graded: false
	},
	{
		key: 'orphanIssues',
		heading: 'Orphan Nodes',
		count: (n: number) => `${counted(n, 'node')} with no connections`,
		graded: true
	},
	{
		key: 'tbdIssues',
		heading: 'TBD Issues',
		count: (n: number) => `${counted(n, 'item')} with TBD values`,
		graded: true
	},
	{
		key: 'duplicateLabelIssues',
		heading: 'Duplicate Labels',
		count: (n: number) => counted(n, 'group'),
		graded: true
	}
] as const;

export type SectionKey = (typeof SECTIONS)[number]['key'];

/**
 * The count line under a section's heading. Cycles are listed only up to a bound: their
 * line counts every cycle found, not the listed ones.
 */
export function sectionCountLine(
	key: SectionKey,
	listed: number,
	validation: { circularDependencyCount?: number }
): string {
	const section = SECTIONS.find((s) => s.key === key)!;
	const total =
		key === 'circularDependencies' ? (validation.circularDependencyCount ?? listed) : listed;
	return section.count(total);
}

/** "Invalid refs: " and the first three invalid references. */
export function invalidRefsLine(refs: readonly string[]): string {
	return `Invalid refs: ${refs.slice(0, 3).join(', ')}`;
}

/** The duplicate-label item: "\"total\" (transform) — 2 nodes". */
export function duplicateLine(label: string, kind: string, count: number): string {
	return `"${label}" (${kind}) — ${count} nodes`;
}

export function allClearLine(nodesConsidered: number): string {
	return `All ${nodesConsidered} nodes are connected and uniquely labelled.`;
}
