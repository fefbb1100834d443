// The application itself as the shell knows it: its version, restart and
// self-update. The desktop host and the Android shell each have their own.

import { androidPlugin, hostBridge, type PluginListenerHandle } from './bridges';

/** The running application's version text; null in a plain browser. */
export async function appVersion(): Promise<string | null> {
  const bridge = hostBridge();
  if (bridge) {
    const version = await bridge.invoke('app_version');
    return typeof version === 'string' ? version : '';
  }
  const app = androidPlugin('App');
  if (app && typeof app.getInfo === 'function') {
    const info = await app.getInfo();
    return info && typeof info.version === 'string' ? info.version : '';
  }
  return null;
}

/** Restarts the desktop application (after an installed update). */
export async function restartApp(): Promise<void> {
  const bridge = hostBridge();
  if (!bridge) throw new Error('restart is only available in the desktop host');
  await bridge.invoke('app_restart');
}

/** An update offered by the desktop host's updater. */
export interface DesktopUpdateOffer {
  version: string;
  notes: string;
  pub_date: string;
}

/** An event of the desktop host's download, as the host sends it. */
export type DesktopDownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface DesktopUpdater {
  /** null when no newer version is offered. Rejects with the host's failure text. */
  check(): Promise<DesktopUpdateOffer | null>;
  /** Downloads and installs; resolves once installed. Rejects with the host's failure text. */
  downloadAndInstall(onEvent: (event: DesktopDownloadEvent) => void): Promise<void>;
}

/** The desktop host's updater, or null outside the desktop host. */
export function desktopUpdater(): DesktopUpdater | null {
  const bridge = hostBridge();
  if (!bridge) return null;
  return {
    check: async () => {
      const offer = await bridge.invoke('updater_check');
      if (typeof offer !== 'object' || offer === null) return null;
      const record = offer as Record<string, unknown>;
      return {
        version: String(record.version ?? ''),
        notes: typeof record.notes === 'string' ? record.notes : '',
        pub_date: typeof record.pub_date === 'string' ? record.pub_date : '',
      };
    },
    downloadAndInstall: async (onEvent) => {
      const unlisten = bridge.listen('updater://download', (payload) => onEvent(payload as DesktopDownloadEvent));
      try {
        await bridge.invoke('updater_download_and_install');
      } finally {
        unlisten();
      }
    },
  };
}

/** What the Android shell's update plug-in answers. */
export interface AndroidUpdateOutcome {
  status: string;
  versionName?: string;
}

export interface AndroidDownloadProgress {
  downloadedBytes?: number;
  totalBytes?: number;
}

export interface AndroidUpdater {
  /** Checks, downloads and opens the system installer; progress while downloading. */
  checkAndInstall(onProgress?: (progress: AndroidDownloadProgress) => void): Promise<AndroidUpdateOutcome>;
}

/** The Android shell's update plug-in, or null elsewhere. */
export function androidUpdater(): AndroidUpdater | null {
  const plugin = androidPlugin('AndroidAppUpdater');
  if (!plugin || typeof plugin.checkAndInstall !== 'function') return null;
  return {
    checkAndInstall: async (onProgress) => {
      let handle: PluginListenerHandle | null = null;
      if (onProgress && typeof plugin.addListener === 'function') {
        handle = await plugin.addListener('downloadProgress', (payload) => onProgress(payload ?? {}));
      }
      try {
        const answer = await plugin.checkAndInstall();
        const record = typeof answer === 'object' && answer !== null ? answer : {};
        return {
          status: typeof record.status === 'string' ? record.status : '',
          versionName: typeof record.versionName === 'string' ? record.versionName : undefined,
        };
      } finally {
        try {
          await handle?.remove();
        } catch {
          // A listener that cannot be removed dies with the call anyway.
        }
      }
    },
  };
}
