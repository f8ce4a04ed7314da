import { describe, expect, it } from 'vitest';
import { formatAbsoluteDate, formatRelativeDate } from './dates';

const now = Date.parse('2026-03-10T12:00:00.000Z');
const ago = (ms: number) => new Date(now - ms).toISOString();
const SECOND = 1_000;
const MINUTE = 60 * SECOND;
const HOUR = 60 * MINUTE;

describe('formatRelativeDate', () => {
	it.each([
		{ age: 0, text: 'Just now' },
		{ age: 59 * SECOND, text: 'Just now' },
		{ age: 60 * SECOND, text: '1m ago' },
		{ age: 59 * MINUTE + 59 * SECOND, text: '59m ago' },
		{ age: 61 * MINUTE, text: '1h ago' },
		{ age: 23 * HOUR + 59 * MINUTE, text: '23h ago' },
		// A clock a little behind the server's still reads as now.
		{ age: -5 * SECOND, text: 'Just now' }
	])('$age ms old reads "$text"', ({ age, text }) => {
		expect(formatRelativeDate(ago(age), now)).toBe(text);
	});

	it('shows the plain date from a day on', () => {
		const timestamp = ago(25 * HOUR);
		expect(formatRelativeDate(timestamp, now)).toBe(new Date(timestamp).toLocaleDateString());
		expect(formatRelativeDate(timestamp, now)).not.toMatch(/ago|:/);
	});

	it('compares instants, whatever the zone the text is written in', () => {
		expect(formatRelativeDate('2026-03-10T13:30:00+02:00', now)).toBe('30m ago');
	});

	it('shows a timestamp it cannot read as it stands', () => {
		expect(formatRelativeDate('yesterday', now)).toBe('yesterday');
	});
});

describe('formatAbsoluteDate', () => {
	it('writes day, short month, year and 24-hour time', () => {
		expect(formatAbsoluteDate(new Date(2025, 2, 3, 14, 7).toISOString())).toBe('3 Mar 2025, 14:07');
		expect(formatAbsoluteDate(new Date(2024, 11, 31, 9, 5).toISOString())).toBe(
			'31 Dec 2024, 09:05'
		);
	});
});
