// Content shared into the app by other apps, and opening addresses outside
// the app. Only the Android shell has these; elsewhere intake yields nothing.

import { androidPlugin } from './bridges';

/** An item as the Android shell hands it over. */
export interface SharedItem {
  text?: string;
  title?: string;
  subject?: string;
  images?: Array<{ base64: string; mimeType: string }>;
  sourceApp?: string;
  receivedAt?: number;
  [extra: string]: unknown;
}

/** True where items can be shared into the app. */
export function canReceiveShares(): boolean {
  return androidPlugin('ShareReceive') !== null;
}

/** Takes (and so removes) the items waiting in the shell. */
export async function takePendingShares(): Promise<SharedItem[]> {
  const plugin = androidPlugin('ShareReceive');
  if (!plugin || typeof plugin.takePendingShares !== 'function') return [];
  const answer = await plugin.takePendingShares();
  const shares = typeof answer === 'object' && answer !== null ? answer.shares : undefined;
  return Array.isArray(shares) ? shares.filter((item) => typeof item === 'object' && item !== null) : [];
}

/**
 * Opens an http(s) address outside the app. Returns false when the shell
 * offers no such facility (the caller then opens it in the page's own way).
 */
export async function openExternalUrl(url: string): Promise<boolean> {
  const plugin = androidPlugin('ShareReceive');
  if (!plugin || typeof plugin.openExternalUrl !== 'function') return false;
  if (!/^https?:\/\//i.test(url)) return false;
  await plugin.openExternalUrl({ url });
  return true;
}

/**
 * Runs `callback` when the app may have received shares: it became active,
 * the window got the focus, or the page became visible. Returns the
 * unsubscribe.
 */
export function onAppResumed(callback: () => void): () => void {
  const cleanups: Array<() => void> = [];
  const onVisible = () => {
    if (document.visibilityState === 'visible') callback();
  };
  window.addEventListener('focus', callback);
  document.addEventListener('visibilitychange', onVisible);
  cleanups.push(() => window.removeEventListener('focus', callback));
  cleanups.push(() => document.removeEventListener('visibilitychange', onVisible));
  const app = androidPlugin('App');
  if (app && typeof app.addListener === 'function') {
    let removed = false;
    Promise.resolve(
      app.addListener('appStateChange', (change: { isActive?: boolean }) => {
        if (change?.isActive) callback();
      }),
    ).then(
      (handle) => {
        if (removed) void handle.remove();
        else cleanups.push(() => void handle.remove());
      },
      () => {},
    );
    cleanups.push(() => {
      removed = true;
    });
  }
  return () => cleanups.splice(0).forEach((cleanup) => cleanup());
}
