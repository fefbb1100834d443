// The update controls of the "关于" page: the desktop flow in the desktop
// host, the Android flow in the Android shell, nothing in a browser.

import { useMemo, useSyncExternalStore } from 'react';
import { AndroidUpdateFlow } from './androidUpdate';
import { DesktopUpdateFlow } from './desktopUpdate';
import { downloadingText, progressPercent } from './progress';

// One flow of each kind per page: leaving the page and coming back while a
// download runs shows that download, not a fresh idle state.
let desktopFlow: DesktopUpdateFlow | null = null;
let androidFlow: AndroidUpdateFlow | null = null;
const sharedDesktopFlow = () => (desktopFlow ??= new DesktopUpdateFlow());
const sharedAndroidFlow = () => (androidFlow ??= new AndroidUpdateFlow());

function ProgressBar({ label, percent }: { label: string; percent: number | null }) {
  return (
    <progress className="ml-settings-progress" aria-label={label} max={100} value={percent ?? undefined}>
      {percent === null ? null : `${percent}%`}
    </progress>
  );
}

export function DesktopUpdateControls({ flow: given }: { flow?: DesktopUpdateFlow }) {
  const flow = useMemo(() => given ?? sharedDesktopFlow(), [given]);
  const state = useSyncExternalStore(flow.subscribe, () => flow.state);
  const running = state.phase !== 'idle';
  const installLabel =
    state.phase === 'installing'
      ? '正在安装更新…'
      : state.phase === 'downloading'
        ? downloadingText(state.percent)
        : `下载并安装 ${state.offer?.version ?? ''}`;
  const status =
    state.phase === 'installing'
      ? '正在安装更新，完成后应用会重新启动。'
      : state.phase === 'downloading'
        ? '最小化窗口不会中断下载；请保持应用运行。'
        : state.phase === 'checking'
          ? '最小化窗口不会中断更新检查；请保持应用运行。'
          : null;
  return (
    <div className="ml-settings-update">
      <div className="ml-settings-actions">
        <button type="button" className="ml-btn" disabled={running} onClick={() => void flow.check()}>
          {state.phase === 'checking' ? '正在检查更新…' : '检查更新'}
        </button>
        {state.offer ? (
          <button type="button" className="ml-btn ml-btn-primary" disabled={running} onClick={() => void flow.install()}>
            {installLabel}
          </button>
        ) : null}
      </div>
      {state.phase === 'downloading' ? <ProgressBar label="Windows 桌面更新包下载进度" percent={state.percent} /> : null}
      {status ? (
        <p className="ml-settings-note" role="status">
          {status}
        </p>
      ) : null}
      {state.message ? <p className="ml-settings-result">{state.message}</p> : null}
      {state.offer?.body ? <p className="ml-settings-release-notes">{state.offer.body}</p> : null}
    </div>
  );
}

export function AndroidUpdateControls({ flow: given }: { flow?: AndroidUpdateFlow }) {
  const flow = useMemo(() => given ?? sharedAndroidFlow(), [given]);
  const state = useSyncExternalStore(flow.subscribe, () => flow.state);
  const percent = progressPercent(state.progress);
  const label = !state.busy ? '检查更新' : state.progress ? downloadingText(percent) : '正在检查更新…';
  return (
    <div className="ml-settings-update">
      <div className="ml-settings-actions">
        <button type="button" className="ml-btn" disabled={state.busy} onClick={() => void flow.check()}>
          {label}
        </button>
      </div>
      {state.busy ? (
        <p className="ml-settings-note" role="status">
          {state.progress ? '切换到其他应用时下载仍会继续；请保持 App 运行。完成后需确认系统安装。' : '正在检查更新…'}
        </p>
      ) : null}
      {state.busy && state.progress ? <ProgressBar label="Android App 更新包下载进度" percent={percent} /> : null}
      {state.message ? <p className="ml-settings-result">{state.message}</p> : null}
    </div>
  );
}
