/** The storage quota granted to the page in bytes (its total), or null when unknown. */
export type QuotaEstimator = () => Promise<number | null>;

/**
 * Asks the platform's storage estimate. Only the total counts: the snapshot
 * replaces the account's rows, so the space they take now is freed by it.
 */
export const platformQuota: QuotaEstimator = async () => {
  try {
    const storage = typeof navigator === 'undefined' ? undefined : navigator.storage;
    if (!storage || typeof storage.estimate !== 'function') return null;
    const { quota } = await storage.estimate();
    return typeof quota === 'number' && Number.isFinite(quota) && quota >= 0 ? quota : null;
  } catch {
    return null;
  }
};
