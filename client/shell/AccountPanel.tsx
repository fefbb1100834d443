import { useEffect, useRef } from 'react';
import { Icon } from '../ui/icons';
import type { SessionUser } from '../core/session';
import { useSignOut } from '../accounts/useSignOut';
import { useOfflineDrafts } from '../offline/hooks';
import { useOfflineMode } from '../core/sessionHooks';
import { useTodoCommands } from '../todoviews/TodoQueueSection';

export interface AccountPanelProps {
  user: SessionUser;
  onClose(): void;
  /** A failed sign-out, shown as an error notice at the bottom of the window. */
  onFailure(text: string): void;
  /** Opens the local sync queue (not while signing out). */
  onOpenQueue(): void;
  /** Opens the sent grants or the shared inbox (not offline). */
  onOpenShares?(which: 'sent' | 'inbox'): void;
}

/**
 * The account dialog opened from the account button: who is signed in and
 * the sign-out. It cannot be closed while the sign-out runs.
 */
export function AccountPanel({ user, onClose, onFailure, onOpenQueue, onOpenShares }: AccountPanelProps) {
  const offline = useOfflineMode();
  const { signOut, signingOut } = useSignOut();
  const queued = (useOfflineDrafts(user.id).data?.length ?? 0) + (useTodoCommands(user.id).data?.length ?? 0);
  const closeRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    closeRef.current?.focus();
  }, []);

  const close = () => {
    if (!signingOut) onClose();
  };

  async function runSignOut() {
    const result = await signOut();
    if (result.status === 'failed') onFailure(result.message);
  }

  return (
    <div className="ml-modal-layer" onKeyDown={(e) => e.key === 'Escape' && close()}>
      <div className="ml-modal-backdrop" onClick={close} aria-hidden="true" />
      <div className="ml-modal ml-account-panel" role="dialog" aria-modal="true" aria-labelledby="ml-account-title">
        <div className="ml-modal-head">
          <h2 id="ml-account-title">账户设置</h2>
          <button ref={closeRef} type="button" className="ml-icon-btn" aria-label="关闭账户设置" disabled={signingOut} onClick={close}>
            <Icon name="close" />
          </button>
        </div>
        <div className="ml-account-who">
          <span className="ml-avatar ml-avatar-large" aria-hidden="true">
            {(Array.from(user.username)[0] ?? '?').toUpperCase()}
          </span>
          <div>
            <strong>{user.username}</strong>
            <span className="ml-muted">{user.email}</span>
          </div>
        </div>
        <button type="button" className="ml-btn ml-btn-quiet ml-queue-entry" disabled={signingOut} onClick={onOpenQueue}>
          本地同步队列（{queued}）
        </button>
        {onOpenShares ? (
          <>
            <button type="button" className="ml-btn ml-btn-quiet ml-queue-entry" disabled={signingOut || offline} onClick={() => onOpenShares('sent')}>
              我发出的账号授权
            </button>
            <button type="button" className="ml-btn ml-btn-quiet ml-queue-entry" disabled={signingOut || offline} onClick={() => onOpenShares('inbox')}>
              共享给我的笔记
            </button>
          </>
        ) : null}
        <div className="ml-modal-foot">
          <button type="button" className="ml-btn ml-btn-danger" disabled={signingOut} onClick={() => void runSignOut()}>
            {signingOut ? '正在退出…' : '退出登录'}
          </button>
        </div>
      </div>
    </div>
  );
}
