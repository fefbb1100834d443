// The desktop update flow over the host's signed updater: check, download
// with progress, verify and install (the host does both), restart.
//
// States: idle → checking → idle (with a message, or with an offer)
//         → downloading → installing → idle (restart requested, or failed
//         with the offer kept). Only one operation runs at a time.

import { appVersion, desktopUpdater, restartApp, type DesktopDownloadEvent, type DesktopUpdater } from '../../../core/platform';
import { failureText, progressPercent, type UpdateProgress } from './progress';

export const DESKTOP_UNSUPPORTED = '当前环境不支持检查 Windows 桌面更新。';
export const DESKTOP_CHECK_FAILED = '检查更新失败，请稍后重试。';
export const DESKTOP_INSTALL_FAILED = '安装更新失败，请稍后重试。';
export const DESKTOP_INSTALLED = '更新已安装，应用正在重新启动。';

/** What the desktop flow needs of the host; tests give a fake. */
export interface DesktopUpdateHost {
  updater(): DesktopUpdater | null;
  version(): Promise<string | null>;
  restart(): Promise<void>;
}

export const bridgeUpdateHost: DesktopUpdateHost = {
  updater: desktopUpdater,
  version: appVersion,
  restart: restartApp,
};

export interface DesktopOffer {
  currentVersion: string;
  version: string;
  date: string;
  /** Release notes. */
  body: string;
  /** Downloads, verifies and installs, then asks the host to restart. */
  install(onProgress: (progress: UpdateProgress) => void): Promise<void>;
}

export type DesktopCheckResult =
  | { status: 'up-to-date'; currentVersion: string }
  | { status: 'available'; offer: DesktopOffer };

/** Asks the updater and reads the running version at the same time. */
export async function checkDesktopUpdate(host: DesktopUpdateHost): Promise<DesktopCheckResult> {
  const updater = host.updater();
  if (!updater) throw new Error(DESKTOP_UNSUPPORTED);
  const [found, version] = await Promise.all([updater.check(), host.version()]);
  const currentVersion = version ?? '';
  if (!found) return { status: 'up-to-date', currentVersion };
  return {
    status: 'available',
    offer: {
      currentVersion,
      version: found.version,
      date: found.pub_date,
      body: found.notes,
      install: (onProgress) => installDesktopUpdate(host, updater, onProgress),
    },
  };
}

/** Folds the host's download events into progress records. */
export function downloadTracker(onProgress: (progress: UpdateProgress) => void): (event: DesktopDownloadEvent) => void {
  let downloaded = 0;
  let total: number | null = null;
  return (event) => {
    switch (event.event) {
      case 'Started': {
        const length = event.data?.contentLength;
        downloaded = 0;
        total = typeof length === 'number' && Number.isFinite(length) && length > 0 ? length : null;
        onProgress({ downloadedBytes: downloaded, totalBytes: total, phase: 'downloading' });
        break;
      }
      case 'Progress': {
        const chunk = event.data?.chunkLength;
        downloaded += typeof chunk === 'number' && Number.isFinite(chunk) && chunk > 0 ? chunk : 0;
        onProgress({ downloadedBytes: downloaded, totalBytes: total, phase: 'downloading' });
        break;
      }
      case 'Finished':
        if (total !== null) downloaded = total;
        onProgress({ downloadedBytes: downloaded, totalBytes: total, phase: 'installing' });
        break;
    }
  };
}

async function installDesktopUpdate(
  host: DesktopUpdateHost,
  updater: DesktopUpdater,
  onProgress: (progress: UpdateProgress) => void,
): Promise<void> {
  await updater.downloadAndInstall(downloadTracker(onProgress));
  await host.restart();
}

export type DesktopPhase = 'idle' | 'checking' | 'downloading' | 'installing';

export interface DesktopUpdateState {
  phase: DesktopPhase;
  /** Download percentage while downloading; null when unknown. */
  percent: number | null;
  message: string | null;
  offer: DesktopOffer | null;
}

const IDLE: DesktopUpdateState = { phase: 'idle', percent: null, message: null, offer: null };

/** The flow's state for the page; one operation at a time. */
export class DesktopUpdateFlow {
  #state: DesktopUpdateState = IDLE;
  readonly #listeners = new Set<() => void>();

  constructor(private readonly host: DesktopUpdateHost = bridgeUpdateHost) {}

  get state(): DesktopUpdateState {
    return this.#state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };

  #set(patch: Partial<DesktopUpdateState>): void {
    this.#state = { ...this.#state, ...patch };
    for (const listener of [...this.#listeners]) listener();
  }

  async check(): Promise<void> {
    if (this.#state.phase !== 'idle') return;
    this.#set({ phase: 'checking', percent: null, message: null, offer: null });
    try {
      const result = await checkDesktopUpdate(this.host);
      if (result.status === 'up-to-date') {
        this.#set({ phase: 'idle', message: `当前已是最新版本（${result.currentVersion}）。` });
      } else {
        this.#set({
          phase: 'idle',
          offer: result.offer,
          message: `发现新版本 ${result.offer.version}。确认后可下载并安装。`,
        });
      }
    } catch (error) {
      this.#set({ phase: 'idle', message: failureText(error, DESKTOP_CHECK_FAILED) });
    }
  }

  async install(): Promise<void> {
    const offer = this.#state.offer;
    if (this.#state.phase !== 'idle' || !offer) return;
    this.#set({ phase: 'downloading', percent: null, message: null });
    try {
      await offer.install((progress) =>
        this.#set({
          phase: progress.phase === 'installing' ? 'installing' : 'downloading',
          percent: progressPercent(progress),
        }),
      );
      this.#set({ phase: 'idle', percent: null, offer: null, message: DESKTOP_INSTALLED });
    } catch (error) {
      // The running version stays; the offer can be tried again.
      this.#set({ phase: 'idle', percent: null, message: failureText(error, DESKTOP_INSTALL_FAILED) });
    }
  }
}
