import type { QueryClient } from '@tanstack/react-query';
import { onSessionAccountChange, sessionState, accountScopeCheck } from '../core/session';
import { queryClient } from '../core/queryClient';
import { onServiceBack } from '../core/reachability';
import { cacheNote } from './cache';
import { accountRowCount } from '../core/offlineDb';
import { offlineCacheKey, offlineNotesKey } from './keys';
import { localNoteList } from './localNotes';
import { platformOnline } from './replay';
import { todoQueueHooks } from './seams';
import { isSyncRunning, syncNow } from './syncNow';
import type { NoteRecord } from './types';

export const REPLAY_INTERVAL_MS = 30_000;

/** Whether anything waits to be sent: a draft, or (desktop) a todo command. */
export async function somethingWaits(account: string): Promise<boolean> {
  if ((await accountRowCount('drafts', account)) > 0) return true;
  const todos = todoQueueHooks();
  return todos ? (await todos.count(account)) > 0 : false;
}

export interface ReplayScheduleEnv {
  events: Pick<Window, 'addEventListener' | 'removeEventListener'>;
  document?: Pick<Document, 'addEventListener' | 'removeEventListener'>;
  setInterval: (run: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
}

function pageEnv(): ReplayScheduleEnv | null {
  if (typeof window === 'undefined') return null;
  return {
    events: window,
    document: typeof document === 'undefined' ? undefined : document,
    setInterval: (run, ms) => window.setInterval(run, ms),
    clearInterval: (handle) => window.clearInterval(handle as number),
  };
}

/**
 * Runs "立即同步" for `account` now, on the online event, on focus, on each
 * visibility change, when a request finds the service answering again after
 * an outage, and every 30 seconds. A trigger does nothing while a run
 * is in progress, while offline, or when nothing waits. Returns the stop.
 */
export function startReplaySchedule(account: string, client: QueryClient, env: ReplayScheduleEnv): () => void {
  let stopped = false;
  const trigger = () => {
    void (async () => {
      if (stopped || isSyncRunning() || !sessionState().online || !platformOnline()) return;
      if (!(await somethingWaits(account))) return;
      if (stopped) return;
      await syncNow({ account, client });
    })().catch((error) => console.warn('scheduled sync failed', error));
  };
  env.events.addEventListener('online', trigger);
  env.events.addEventListener('focus', trigger);
  env.document?.addEventListener('visibilitychange', trigger);
  const timer = env.setInterval(trigger, REPLAY_INTERVAL_MS);
  const stopServiceBack = onServiceBack(trigger);
  trigger();
  return () => {
    stopped = true;
    stopServiceBack();
    env.events.removeEventListener('online', trigger);
    env.events.removeEventListener('focus', trigger);
    env.document?.removeEventListener('visibilitychange', trigger);
    env.clearInterval(timer);
  };
}

/**
 * Follows the session: the replay schedule runs for a signed-in account
 * that is not restored from the local copy. Setting another account, or
 * none, removes every trigger first. Called once at start; returns the stop.
 */
export function startOfflineRuntime(client: QueryClient = queryClient(), env: ReplayScheduleEnv | null = pageEnv()): () => void {
  let stopSchedule: (() => void) | null = null;
  let scheduled: string | null = null;
  const follow = (accountId: string | null, offlineOnly: boolean) => {
    const wanted = accountId && !offlineOnly ? accountId : null;
    if (wanted === scheduled) return;
    stopSchedule?.();
    stopSchedule = null;
    scheduled = wanted;
    if (wanted && env) stopSchedule = startReplaySchedule(wanted, client, env);
  };
  const unsubscribe = onSessionAccountChange((info) => follow(info.accountId, info.offlineOnly));
  const now = sessionState();
  follow(now.accountId, now.offlineOnly);
  return () => {
    unsubscribe();
    stopSchedule?.();
  };
}

/**
 * For todo writes that answer a changed note: writes it through and
 * publishes the new local list. False when the account changed meanwhile
 * or a step failed (a failure forces a cache refresh).
 */
export async function cacheNoteAndPublish(
  account: string,
  note: NoteRecord,
  client: QueryClient = queryClient(),
): Promise<boolean> {
  const current = accountScopeCheck(account, client);
  if (!current()) return false;
  try {
    await client.cancelQueries({ queryKey: offlineCacheKey(account) });
    if (!current()) return false;
    await cacheNote(account, note);
    if (!current()) return false;
    const list = await localNoteList(account);
    if (!current()) return false;
    client.setQueryData(offlineCacheKey(account), list);
    client.setQueryData(offlineNotesKey(account), list);
    return true;
  } catch (error) {
    console.warn('publishing a cached note failed', error);
    if (current()) void client.invalidateQueries({ queryKey: offlineCacheKey(account) });
    return false;
  }
}
