/**
 * Synchronisation with the cloud service. A run always completes; its outcome is reported
 * through the sync status, never to the caller.
 *
 * Not built yet: a run does nothing.
 */
export async function syncAll(): Promise<void> {}

/**
 * The push of one project's changes to the cloud after an explicit save. Its failure is
 * ignored by the caller.
 *
 * Not built yet: nothing is pushed.
 */
export async function pushProject(projectId: string): Promise<void> {
	void projectId;
}
