// Registers the offline web app's background worker (/sw.js) and reloads the
// page once when a newer release takes control, so page and cache are always
// of the same release.
//
// A page that started without a worker sees its first change of controller
// when the first release installs (on this page or another one): that one
// causes no reload. Every later change, and any change on a page that started
// under a worker, is a new release.

import type { ShellKind } from '../core/platform/shellKind';

/** How often an open page asks whether a new release was deployed. */
const UPDATE_CHECK_MS = 60 * 60 * 1000;

export interface OfflineWebAppEnvironment {
  shell: ShellKind;
  navigator: Navigator | undefined;
  document: Pick<Document, 'addEventListener' | 'visibilityState'>;
  window: Pick<Window, 'addEventListener' | 'setInterval'>;
  reload(): void;
}

/** Whether the worker is registered at all: never in the desktop shell. */
export function offlineWebAppWanted(shell: ShellKind, nav: Navigator | undefined): nav is Navigator {
  return shell !== 'desktop' && nav !== undefined && 'serviceWorker' in nav && nav.serviceWorker !== undefined;
}

export function registerOfflineWebApp(env: OfflineWebAppEnvironment): void {
  const nav = env.navigator;
  if (!offlineWebAppWanted(env.shell, nav)) return;
  const workers = nav.serviceWorker;
  let controlled = workers.controller !== null;
  let reloading = false;
  workers.addEventListener('controllerchange', () => {
    if (!controlled) {
      controlled = true;
      return;
    }
    if (reloading) return;
    reloading = true;
    env.reload();
  });

  let registration: ServiceWorkerRegistration | null = null;
  const check = () => void registration?.update().catch(() => {});
  env.document.addEventListener('visibilitychange', () => {
    if (env.document.visibilityState === 'visible') check();
  });
  env.window.addEventListener('online', check);
  env.window.setInterval(check, UPDATE_CHECK_MS);

  // Registered at once during start-up, not after the page has loaded.
  workers
    .register('/sw.js', { scope: '/', type: 'classic' })
    .then((found) => {
      registration = found;
    })
    // Without a worker the client simply works online only.
    .catch(() => {});
}
