// A stand-in for the main window: enough to show who is signed in, whether
// the window is offline, and to sign out. The real main window replaces this
// file and keeps its props.

import { useState } from 'react';
import type { SessionUser } from '../core/session';
import { useOfflineMode, useSignOut } from '../core/sessionHooks';
import { BrandMark } from '../accounts/AuthLayout';
import { shellKind } from './shellKind';
import { WindowButtons, useWindowDrag, windowFailureText } from './WindowButtons';

export interface MainWindowProps {
  /** The signed-in session user (possibly restored offline: `offline_only`). */
  user: SessionUser;
}

export function MainWindow({ user }: MainWindowProps) {
  const offline = useOfflineMode();
  const { signOut, signingOut } = useSignOut();
  const [failure, setFailure] = useState<string | null>(null);
  const [windowError, setWindowError] = useState<string | null>(null);
  const desktop = shellKind() === 'desktop';
  const onWindowError = (error: unknown) => setWindowError(windowFailureText(error));
  const startDrag = useWindowDrag(onWindowError);
  const initial = [...user.username][0]?.toUpperCase() ?? '';

  const onSignOut = async () => {
    setFailure(null);
    const result = await signOut();
    if (result.status === 'failed') setFailure(result.message);
  };

  return (
    <div className="main-window">
      <header className="top-bar">
        <a className="brand" href="/" aria-label="Mellora首页">
          <BrandMark />
          <span className="brand-name">Mellora</span>
        </a>
        {desktop ? <div className="top-bar__drag" onMouseDown={startDrag} /> : <div className="top-bar__spacer" />}
        <div className="account-chip">
          <span className="account-chip__badge" aria-hidden="true">
            {initial}
          </span>
          <span className="account-chip__name">{user.username}</span>
        </div>
        <button type="button" className="button button--ghost" disabled={signingOut} onClick={onSignOut}>
          退出登录
        </button>
        {desktop ? <WindowButtons onError={onWindowError} /> : null}
      </header>
      {offline ? (
        <p className="banner banner--offline" role="status">
          {desktop
            ? 'Windows 离线模式：全量缓存中的笔记可编辑；全量缓存未完成时旧缓存仍只读。新粘贴图片可暂存到草稿并在联网后上传；已有附件、待办中心和分类管理仍需联网。'
            : '离线模式：最近 90 天和收藏可只读浏览；保存的更改进入本地草稿队列。'}
        </p>
      ) : null}
      {windowError ? <p className="banner banner--error">{windowError}</p> : null}
      <main className="main-window__body">
        <p className="main-window__placeholder">以日期为入口，安静记录生活与想法。</p>
      </main>
      {failure ? (
        <p className="error-notice" role="alert">
          {failure}
        </p>
      ) : null}
    </div>
  );
}
