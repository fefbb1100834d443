// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { clientPlatform, detectShellKind, markShell } from './shellKind';

afterEach(() => {
  delete window.__MELLORA_HOST__;
  delete window.Capacitor;
  document.documentElement.className = '';
  document.head.innerHTML = '';
});

describe('shell detection', () => {
  it.each([
    ['a plain browser', () => {}, 'browser', 'web'],
    [
      'the desktop bridge',
      () => (window.__MELLORA_HOST__ = { invoke: async () => null, listen: () => () => {} }),
      'desktop',
      'desktop_app',
    ],
    [
      'the Android bridge',
      () => (window.Capacitor = { isNativePlatform: () => true, getPlatform: () => 'android' }),
      'android',
      'mobile_app',
    ],
    [
      'a native bridge of another platform',
      () => (window.Capacitor = { isNativePlatform: () => true, getPlatform: () => 'ios' }),
      'browser',
      'web',
    ],
    [
      'the Android bridge in a plain web page',
      () => (window.Capacitor = { isNativePlatform: () => false, getPlatform: () => 'web' }),
      'browser',
      'web',
    ],
  ] as const)('%s', (_what, install, kind, platform) => {
    install();
    expect(detectShellKind()).toBe(kind);
    expect(clientPlatform(detectShellKind())).toBe(platform);
  });
});

describe('markShell', () => {
  it('marks the desktop shell and leaves the viewport alone', () => {
    document.head.innerHTML = '<meta name="viewport" content="width=device-width, initial-scale=1">';
    markShell(document, 'desktop');
    expect(document.documentElement.classList.contains('desktop-shell')).toBe(true);
    expect(document.querySelector('meta[name=viewport]')!.getAttribute('content')).toBe('width=device-width, initial-scale=1');
  });

  it('extends the Android viewport under the system bars once', () => {
    document.head.innerHTML = '<meta name="viewport" content="width=device-width, initial-scale=1">';
    markShell(document, 'android');
    markShell(document, 'android');
    expect(document.documentElement.classList.contains('android-shell')).toBe(true);
    expect(document.querySelector('meta[name=viewport]')!.getAttribute('content')).toBe(
      'width=device-width, initial-scale=1, viewport-fit=cover',
    );
  });
});
