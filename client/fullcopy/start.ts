import { apiRequest } from '../core/api';
import type { QueryClient } from '@tanstack/react-query';
import { queryClient } from '../core/queryClient';
import { accountScopeCheck, onSessionAccountChange, sessionState } from '../core/session';
import { setFullCopySource, todoQueueHooks } from '../offline/seams';
import { syncEditorPort } from '../offline/syncNow';
import { platformOnline } from '../offline/replay';
import { platformQuota } from './quota';
import { inDesktopHost, type ContinueCheck } from './run';
import { FullSyncScheduler, type SchedulerEnv } from './scheduler';
import { fullCopySourceFor } from './source';

/**
 * The todo command replay after a successful run: nothing once the account
 * changed or for a session restored from the local copy; otherwise the
 * account's queue, holding back the note open in the editor.
 */
async function syncTodoCommands(account: string, check: ContinueCheck): Promise<void> {
  const queue = todoQueueHooks();
  if (!queue || !check() || sessionState().offlineOnly) return;
  const open = syncEditorPort()?.snapshot()?.openNote?.id ?? null;
  await queue.replay(account, open);
}

function pageEnv(): SchedulerEnv {
  return {
    request: (path) => apiRequest(path),
    quota: platformQuota,
    desktop: inDesktopHost,
    online: platformOnline,
    syncTodoCommands,
    events: typeof window === 'undefined' ? null : window,
    setInterval: (run, ms) => setInterval(run, ms),
    clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  };
}

let started: { scheduler: FullSyncScheduler; stop: () => void } | null = null;

/**
 * In the desktop host: registers the full copy with the offline store and
 * starts its scheduler on the session's account, following every change of
 * it (none on sign-out, which wipes the copy). Elsewhere does nothing.
 * Called once at start; returns the stop.
 */
export function startFullCopy(env: SchedulerEnv = pageEnv(), client: QueryClient = queryClient()): () => void {
  if (!env.desktop()) return () => undefined;
  if (started) return started.stop;
  setFullCopySource(fullCopySourceFor(env.request, (account) => accountScopeCheck(account, client)));
  const scheduler = new FullSyncScheduler(env);
  const unsubscribe = onSessionAccountChange((info) => void scheduler.setAccount(info.accountId));
  void scheduler.setAccount(sessionState().accountId);
  const stop = () => {
    unsubscribe();
    scheduler.dispose();
    setFullCopySource(null);
    started = null;
  };
  started = { scheduler, stop };
  return stop;
}

/** The running scheduler, if any (sign-out waits for its run). */
export function fullSyncScheduler(): FullSyncScheduler | null {
  return started?.scheduler ?? null;
}
