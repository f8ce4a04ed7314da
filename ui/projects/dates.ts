/** How the project views show a project's `updated_at`. */

const MINUTE = 60_000;
const HOUR = 3_600_000;
const DAY = 86_400_000;

/**
 * "Just now", "<n>m ago", "<n>h ago", or the date alone in the user's locale from a day on.
 * A timestamp that cannot be read is shown as it stands.
 */
export function formatRelativeDate(timestamp: string, now: number = Date.now()): string {
	const time = new Date(timestamp).getTime();
	if (Number.isNaN(time)) return timestamp;
	const age = now - time;
	if (age < MINUTE) return 'Just now';
	if (age < HOUR) return `${Math.floor(age / MINUTE)}m ago`;
	if (age < DAY) return `${Math.floor(age / HOUR)}h ago`;
	return new Date(time).toLocaleDateString();
}

/** The current local time of day, in the user's locale. */
export function timeOfDay(now: Date = new Date()): string {
	return now.toLocaleTimeString();
}

/** Day, short month, year and time of day, as in "3 Mar 2025, 14:07". */
export function formatAbsoluteDate(timestamp: string): string {
	const date = new Date(timestamp);
	if (Number.isNaN(date.getTime())) return timestamp;
	return date.toLocaleString('en-GB', {
		day: 'numeric',
		month: 'short',
		year: 'numeric',
		hour: '2-digit',
		minute: '2-digit'
	});
}
