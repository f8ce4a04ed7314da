import { describe, expect, it } from 'vitest';
import type { ValidationResult } from '$interfaces/analysis';
import {
	allClearLine,
	dataFlowSummary,
	duplicateLine,
	SECTIONS,
	sectionCountLine,
	structureSummary
} from './panel';

const validation = (counts: Partial<ValidationResult>): ValidationResult =>
	({
		mode: 'strict',
		totalIssues: 0,
		errorCount: 0,
		warningCount: 0,
		infoCount: 0,
		canExport: true,
		isValid: true,
		...counts
	}) as ValidationResult;

describe('analysis panel texts', () => {
	it.each([
		[0, 0, '0 orphans, 0 duplicate groups'],
		[1, 1, '1 orphan, 1 duplicate group'],
		[2, 3, '2 orphans, 3 duplicate groups']
	])('structure summary for %i orphans and %i groups', (orphans, groups, text) => {
		const structure = {
			orphans: Array.from({ length: orphans }, () => ({})),
			duplicateGroups: Array.from({ length: groups }, () => ({})),
			nodesConsidered: 0
		} as never;
		expect(structureSummary(structure)).toBe(text);
	});

	it.each([
		['no result', null, 'strict', 'No validation data available'],
		['design mode', validation({ totalIssues: 3 }), 'design', '3 hints'],
		['one hint', validation({ totalIssues: 1 }), 'design', '1 hint'],
		[
			'strict with errors and a warning',
			validation({ totalIssues: 3, errorCount: 2, warningCount: 1, canExport: false }),
			'strict',
			'2 errors must be fixed · 1 warning'
		],
		[
			'strict with one error',
			validation({ totalIssues: 1, errorCount: 1, canExport: false }),
			'strict',
			'1 error must be fixed'
		],
		['strict and exportable', validation({ totalIssues: 1 }), 'strict', 'Ready to export'],
		[
			'strict, exportable with warnings',
			validation({ totalIssues: 2, warningCount: 2 }),
			'strict',
			'Ready to export · 2 warnings'
		]
	] as const)('data flow summary: %s', (_, result, mode, text) => {
		expect(dataFlowSummary(result, mode)).toBe(text);
	});

	it('words count lines, duplicates and the all-clear line', () => {
		const line = (key: string, n: number) => SECTIONS.find((s) => s.key === key)!.count(n);
		expect(line('circularDependencies', 1)).toBe('1 cycle detected');
		expect(line('orphanIssues', 2)).toBe('2 nodes with no connections');
		expect(line('tbdIssues', 1)).toBe('1 item with TBD values');
		expect(line('duplicateLabelIssues', 2)).toBe('2 groups');
		// Cycles are listed up to a bound; the line counts all of them.
		expect(sectionCountLine('circularDependencies', 100, { circularDependencyCount: 3999 })).toBe(
			'3999 cycles detected'
		);
		expect(sectionCountLine('orphanIssues', 2, { circularDependencyCount: 3999 })).toBe(
			'2 nodes with no connections'
		);
		expect(duplicateLine('Total', 'transform', 2)).toBe('"Total" (transform) — 2 nodes');
		expect(allClearLine(0)).toBe('All 0 nodes are connected and uniquely labelled.');
	});
});
