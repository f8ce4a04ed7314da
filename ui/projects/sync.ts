/**
 * Synchronisation with the cloud service. A run always completes; its outcome is reported
 * through the sync status, never to the caller.
 *
 * Not built yet: a run does nothing.
 */
export async function syncAll(): Promise<void> {}
