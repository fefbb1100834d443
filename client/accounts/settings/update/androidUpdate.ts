// The Android update flow: the shell's update plug-in checks, downloads and
// opens the system installer; the page shows progress and the outcome.

import { androidUpdater, type AndroidUpdateOutcome, type AndroidUpdater } from '../../../core/platform';
import { failureText, type UpdateProgress } from './progress';

export const ANDROID_UNSUPPORTED = '当前环境不支持检查 Android App 更新。';
export const ANDROID_CHECK_FAILED = '检查更新失败，请稍后重试。';

/** The text shown for the plug-in's answer. */
export function androidOutcomeText(outcome: AndroidUpdateOutcome): string {
  const name = outcome.versionName ? outcome.versionName : null;
  switch (outcome.status) {
    case 'latest':
      return `当前已是最新版本${name ? `（${name}）` : ''}。`;
    case 'permission-required':
      return '请先在系统设置中允许“Mellora”安装未知应用，再回到此处重新检查。';
    case 'permission-deferred':
      return 'App 已退到后台，未打开安装权限设置；回到设置后再点“检查更新”重试。';
    case 'installer-opened':
      return `已准备好版本 ${name ?? '新版本'}，请在 Android 安装器中确认安装。`;
    case 'installer-deferred':
      return '更新包已下载，但 App 已退到后台；回到设置后再点“检查更新”会复用已下载文件并打开系统安装器，无需重新下载。';
    default:
      return ANDROID_CHECK_FAILED;
  }
}

/** Checks and installs through the plug-in; answers the text to show. */
export async function checkAndroidUpdate(
  updater: AndroidUpdater | null,
  onProgress?: (progress: UpdateProgress) => void,
): Promise<string> {
  if (!updater) throw new Error(ANDROID_UNSUPPORTED);
  const outcome = await updater.checkAndInstall(
    onProgress &&
      ((raw) =>
        onProgress({
          downloadedBytes: typeof raw.downloadedBytes === 'number' ? raw.downloadedBytes : Number.NaN,
          totalBytes: typeof raw.totalBytes === 'number' ? raw.totalBytes : null,
        })),
  );
  return androidOutcomeText(outcome);
}

export interface AndroidUpdateState {
  busy: boolean;
  /** Set once the plug-in reports download progress. */
  progress: UpdateProgress | null;
  message: string | null;
}

export class AndroidUpdateFlow {
  #state: AndroidUpdateState = { busy: false, progress: null, message: null };
  readonly #listeners = new Set<() => void>();

  constructor(private readonly updater: () => AndroidUpdater | null = androidUpdater) {}

  get state(): AndroidUpdateState {
    return this.#state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };

  #set(patch: Partial<AndroidUpdateState>): void {
    this.#state = { ...this.#state, ...patch };
    for (const listener of [...this.#listeners]) listener();
  }

  async check(): Promise<void> {
    if (this.#state.busy) return;
    this.#set({ busy: true, progress: null, message: null });
    try {
      const text = await checkAndroidUpdate(this.updater(), (progress) => {
        if (this.#state.busy) this.#set({ progress });
      });
      this.#set({ busy: false, progress: null, message: text });
    } catch (error) {
      this.#set({ busy: false, progress: null, message: failureText(error, ANDROID_CHECK_FAILED) });
    }
  }
}
