// Query-cache keys of the offline store, per account.

export const offlineCacheKey = (account: string) => ['offline-cache', account] as const;
export const offlineNotesKey = (account: string) => ['offline-notes', account] as const;
export const draftsKey = (account: string) => ['offline-drafts', account] as const;
