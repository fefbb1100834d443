// Registers the offline web app's background worker (/sw.js) and reloads the
// page once when a newer release takes control, so page and cache are always
// of the same release. The first installation causes no reload.

import { Workbox } from 'workbox-window';
import type { ShellKind } from '../core/platform/shellKind';

/** How often an open page asks whether a new release was deployed. */
const UPDATE_CHECK_MS = 60 * 60 * 1000;

export interface OfflineWebAppEnvironment {
  shell: ShellKind;
  navigator: Navigator;
  reload(): void;
}

/** Whether the worker is registered at all: never in the desktop shell. */
export function offlineWebAppWanted(shell: ShellKind, nav: Navigator | undefined): boolean {
  return shell !== 'desktop' && nav !== undefined && 'serviceWorker' in nav;
}

export function registerOfflineWebApp(env: OfflineWebAppEnvironment): void {
  if (!offlineWebAppWanted(env.shell, env.navigator)) return;
  const wb = new Workbox('/sw.js', { scope: '/', type: 'classic' });
  let reloading = false;
  // isUpdate: this page was loaded under an older worker; isExternal: the
  // worker that took control was installed for another page or later on.
  wb.addEventListener('controlling', (event) => {
    if (reloading || !(event.isUpdate || event.isExternal)) return;
    reloading = true;
    env.reload();
  });
  wb.register({ immediate: true })
    .then((registration) => {
      if (!registration) return;
      const check = () => void registration.update().catch(() => {});
      document.addEventListener('visibilitychange', () => {
        if (document.visibilityState === 'visible') check();
      });
      window.addEventListener('online', check);
      window.setInterval(check, UPDATE_CHECK_MS);
    })
    // Without a worker the client simply works online only.
    .catch(() => {});
}
