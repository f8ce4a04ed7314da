/**
 * Runs `work` over `items` with at most `limit` workers sharing one cursor in list order. A
 * worker whose item fails stops; the others carry on with the remaining items. Once every
 * worker has stopped, the first failure (if any) is thrown: nothing of the batch is still
 * running when the caller learns the outcome.
 */
export async function inPool<T>(
	items: readonly T[],
	limit: number,
	work: (item: T) => Promise<void>
): Promise<void> {
	let cursor = 0;
	let failure: { error: unknown } | null = null;
	const worker = async () => {
		while (cursor < items.length) {
			const item = items[cursor++] as T;
			try {
				await work(item);
			} catch (error) {
				failure ??= { error };
				return;
			}
		}
	};
	const count = Math.min(limit, items.length);
	await Promise.all(Array.from({ length: count }, worker));
	if (failure) throw (failure as { error: unknown }).error;
}
