/**
 * Whether `latest` is a newer version than `running`: the first three dot-separated parts
 * compared as numbers from the left (a missing or unreadable part counts as 0); the first
 * difference decides, and equal versions are no update.
 */
export function isNewerVersion(latest: string, running: string): boolean {
	const parts = (version: string) => {
		const split = version.trim().split('.');
		return [0, 1, 2].map((i) => Number(split[i]) || 0);
	};
	const a = parts(latest);
	const b = parts(running);
	for (const [i, part] of a.entries()) {
		const other = b[i] ?? 0;
		if (part !== other) return part > other;
	}
	return false;
}
