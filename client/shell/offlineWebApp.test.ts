import { describe, expect, it, vi } from 'vitest';
import type { ShellKind } from '../core/platform/shellKind';
import { registerOfflineWebApp } from './offlineWebApp';

/** A browser with background workers: the controller changes when the test says. */
function fakeBrowser(startsControlled: boolean) {
  const workers = new EventTarget() as EventTarget & { controller: object | null; register: ReturnType<typeof vi.fn> };
  workers.controller = startsControlled ? {} : null;
  workers.register = vi.fn(async () => ({ update: vi.fn(async () => {}) }));
  const reload = vi.fn();
  const env = {
    navigator: { serviceWorker: workers } as unknown as Navigator,
    document: { addEventListener: vi.fn(), visibilityState: 'visible' as DocumentVisibilityState },
    window: { addEventListener: vi.fn(), setInterval: vi.fn() } as never,
    reload,
  };
  const takeControl = () => {
    workers.controller = {};
    workers.dispatchEvent(new Event('controllerchange'));
  };
  return { env, workers, reload, takeControl };
}

describe('offline web app registration', () => {
  it.each<[string, boolean, number, number]>([
    ['the first installation', false, 1, 0],
    ['a release after the first installation on the same page', false, 2, 1],
    ['a release on a page loaded under a worker', true, 1, 1],
    ['two changes of controller on a page loaded under a worker', true, 2, 1],
  ])('%s: %i change(s) → %i reload(s)', (_name, controlled, changes, reloads) => {
    const browser = fakeBrowser(controlled);
    registerOfflineWebApp({ shell: 'browser', ...browser.env });
    for (let i = 0; i < changes; i += 1) browser.takeControl();
    expect(browser.reload).toHaveBeenCalledTimes(reloads);
  });

  it.each<[ShellKind, number]>([
    ['browser', 1],
    ['android', 1],
    ['desktop', 0],
  ])('%s shell registers /sw.js %i time(s)', (shell, times) => {
    const browser = fakeBrowser(false);
    registerOfflineWebApp({ shell, ...browser.env });
    expect(browser.workers.register).toHaveBeenCalledTimes(times);
    if (times) expect(browser.workers.register).toHaveBeenCalledWith('/sw.js', { scope: '/', type: 'classic' });
  });

  it('a browser without background workers is left alone', () => {
    const browser = fakeBrowser(false);
    expect(() => registerOfflineWebApp({ shell: 'browser', ...browser.env, navigator: {} as Navigator })).not.toThrow();
  });
});
