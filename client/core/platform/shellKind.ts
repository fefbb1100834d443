import { androidBridge, hostBridge } from './bridges';

/** The shell the client runs in, decided once at start. */
export type ShellKind = 'desktop' | 'android' | 'browser';

/** The device kind sent with a sign-in (`client_platform`). */
export type ClientPlatform = 'desktop_app' | 'mobile_app' | 'web';

/** Recognises the shell from the objects the native shells inject. */
export function detectShellKind(): ShellKind {
  if (hostBridge()) return 'desktop';
  if (androidBridge()) return 'android';
  return 'browser';
}

let detected: ShellKind | null = null;

/** The shell kind of this page; detected on first use and then fixed. */
export function shellKind(): ShellKind {
  if (detected === null) detected = detectShellKind();
  return detected;
}

/** Makes `kind` the page's shell kind (null: detect it again on next use); a test installs the shell it plays. */
export function installShellKind(kind: ShellKind | null): void {
  detected = kind;
}

export function isNativeShell(kind: ShellKind = shellKind()): boolean {
  return kind !== 'browser';
}

export function clientPlatform(kind: ShellKind = shellKind()): ClientPlatform {
  if (kind === 'desktop') return 'desktop_app';
  if (kind === 'android') return 'mobile_app';
  return 'web';
}

/**
 * Marks the document root with the shell's class and, in the Android shell,
 * lets the page extend under the system bars.
 */
export function markShell(doc: Document, kind: ShellKind = shellKind()): void {
  const root = doc.documentElement;
  root.classList.toggle('desktop-shell', kind === 'desktop');
  root.classList.toggle('android-shell', kind === 'android');
  if (kind !== 'android') return;
  let viewport = doc.querySelector<HTMLMetaElement>('meta[name="viewport"]');
  if (!viewport) {
    viewport = doc.createElement('meta');
    viewport.name = 'viewport';
    viewport.content = 'width=device-width, initial-scale=1';
    doc.head.appendChild(viewport);
  }
  const parts = viewport.content
    .split(',')
    .map((part) => part.trim())
    .filter(Boolean);
  if (!parts.some((part) => /^viewport-fit\s*=\s*cover$/i.test(part))) {
    parts.push('viewport-fit=cover');
    viewport.content = parts.join(', ');
  }
}
