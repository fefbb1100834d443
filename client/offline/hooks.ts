import { useEffect, useRef } from 'react';
import { useQuery, useQueryClient, type QueryClient } from '@tanstack/react-query';
import { useSessionState } from '../core/sessionHooks';
import { isOfflineMode, storeWaitingLocalUser } from '../core/session';
import { normaliseDrafts } from './drafts';
import { openOfflineDb } from '../core/offlineDb';
import { draftsKey, offlineCacheKey, offlineNotesKey } from './keys';
import { localNoteList } from './localNotes';
import { OFFLINE_CACHE_FRESH_MS, OFFLINE_CACHE_RETRY_MS, refreshOfflineCache } from './refresh';
import { useStore } from './store';
import { syncState } from './syncNow';

export const DRAFTS_REREAD_MS = 5_000;

/** The account's drafts after normalisation, re-read every 5 seconds. */
export function useOfflineDrafts(account: string | null) {
  return useQuery({
    queryKey: draftsKey(account ?? ''),
    queryFn: () => normaliseDrafts(account!),
    enabled: Boolean(account),
    refetchInterval: DRAFTS_REREAD_MS,
    staleTime: 0,
  });
}

/** The local note list (cache with drafts laid over it). */
export function useOfflineNotes(account: string | null) {
  return useQuery({
    queryKey: offlineNotesKey(account ?? ''),
    queryFn: () => localNoteList(account!),
    enabled: Boolean(account),
  });
}

/** The refresh as a query function: also publishes the list as ["offline-notes", account]. */
export async function runOfflineCacheRefresh(account: string, signal: AbortSignal, client: QueryClient) {
  const refresh = refreshOfflineCache(account, signal);
  // The database (and its library) opens while the service answers; the
  // refresh writes into it next. A failure here shows in the refresh.
  void openOfflineDb()
    .then((db) => db.open())
    .catch(() => undefined);
  const list = await refresh;
  if (!signal.aborted) client.setQueryData(offlineNotesKey(account), list);
  // The cached notes serve an offline start only with the local copy of the
  // user: a copy still waiting for the first screen is stored now, before
  // the refresh counts as done (the database is open by now anyway).
  await storeWaitingLocalUser();
  return list;
}

/**
 * Keeps the offline cache of the signed-in account current: the refresh is
 * active while online and not restored from the local copy, once `ready`
 * (the main window's first screen is drawn: the refresh fetches the whole
 * offline set and writes it, work that screen does not wait for; until then a
 * due refresh counts as running), fresh for 60
 * seconds. After a failure it is forced again at most every 30 seconds,
 * checked at once, on visibility changes, on "online" and by a 30-second
 * timer. Answers whether a refresh runs and whether the last one failed.
 */
export function useOfflineCacheRefresh(ready = true): { refreshing: boolean; failed: boolean } {
  const session = useSessionState();
  const client = useQueryClient();
  const account = session.accountId;
  const due = Boolean(account) && session.online && !session.offlineOnly;
  const active = ready && due;
  const query = useQuery({
    queryKey: offlineCacheKey(account ?? ''),
    queryFn: ({ signal }) => runOfflineCacheRefresh(account!, signal, client),
    enabled: active,
    staleTime: OFFLINE_CACHE_FRESH_MS,
  });
  const failed = query.isError;
  const lastForced = useRef(0);

  useEffect(() => {
    if (!failed || !active || !account) return;
    const check = () => {
      const now = Date.now();
      if (now - Math.max(lastForced.current, query.errorUpdatedAt) < OFFLINE_CACHE_RETRY_MS) return;
      if (client.isFetching({ queryKey: offlineCacheKey(account) })) return;
      lastForced.current = now;
      void client.invalidateQueries({ queryKey: offlineCacheKey(account) });
    };
    check();
    const timer = window.setInterval(check, OFFLINE_CACHE_RETRY_MS);
    window.addEventListener('online', check);
    document.addEventListener('visibilitychange', check);
    return () => {
      window.clearInterval(timer);
      window.removeEventListener('online', check);
      document.removeEventListener('visibilitychange', check);
    };
  }, [failed, active, account, client, query.errorUpdatedAt]);

  // A refresh held back for the first screen counts as running: its notice
  // shows from that screen on, as when it starts at once.
  const waiting = due && !ready && (query.data === undefined || query.isStale);
  return { refreshing: query.isFetching || waiting, failed: failed && !isOfflineMode(session) };
}

/** The syncing flag and the last message of "立即同步". */
export function useSyncState() {
  return useStore(syncState);
}
