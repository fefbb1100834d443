// Pieces the sharing dialogs have in common: the modal frame with its heading
// and close button, the notice and alert lines, and the row of one account
// grant with its revoke button.

import type { ReactNode, RefObject } from 'react';
import { Icon, Spinner } from '../ui/icons';
import type { ShareMode } from './shareApi';

export const SENDER_MODE_TEXT: Record<ShareMode, string> = { snapshot: '独立副本快照', live: '实时只读引用' };

/** A modal dialog closed by its close button, a click on the backdrop or Escape. */
export function ShareModal(props: {
  titleId: string;
  title: ReactNode;
  descriptionId?: string;
  closeLabel: string;
  closeRef: RefObject<HTMLButtonElement | null>;
  onClose(): void;
  children: ReactNode;
}) {
  const { onClose } = props;
  return (
    <div className="ml-modal-layer" onKeyDown={(e) => e.key === 'Escape' && onClose()}>
      <div className="ml-modal-backdrop" onClick={onClose} aria-hidden="true" />
      <div
        className="ml-modal ml-share-modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby={props.titleId}
        aria-describedby={props.descriptionId}
      >
        <div className="ml-modal-head">
          <h2 id={props.titleId}>{props.title}</h2>
          <button ref={props.closeRef} type="button" className="ml-icon-btn" aria-label={props.closeLabel} onClick={onClose}>
            <Icon name="close" />
          </button>
        </div>
        {props.children}
      </div>
    </div>
  );
}

/** The outcome lines of a dialog: a notice (status) and an alert. */
export function ShareOutcome({ notice, alert }: { notice: string | null; alert: string | null }) {
  return (
    <>
      {notice ? (
        <p className="ml-share-notice" role="status">
          {notice}
        </p>
      ) : null}
      {alert ? (
        <p className="ml-share-alert" role="alert">
          {alert}
        </p>
      ) : null}
    </>
  );
}

export interface GrantRowFields {
  mode: ShareMode;
  revoked_at?: string | null;
}

/** One account grant: what it names, its mode and state, and "撤销" while it holds. */
export function GrantRow(props: {
  grant: GrantRowFields;
  /** The lines naming the grant (its note, its recipient). */
  names: ReactNode;
  /** Appended to the mode and state line. */
  extra?: string;
  disabled: boolean;
  revoking?: boolean;
  onRevoke(): void;
}) {
  const { grant } = props;
  return (
    <li className="ml-share-item">
      <div>
        {props.names}
        <span className="ml-muted">
          {SENDER_MODE_TEXT[grant.mode] ?? grant.mode} · {grant.revoked_at ? '已撤销' : '请求已记录'}
          {props.extra ?? ''}
        </span>
      </div>
      {grant.revoked_at ? null : (
        <button type="button" className="ml-btn ml-btn-small" disabled={props.disabled} onClick={props.onRevoke}>
          {props.revoking ? <Spinner size={12} /> : null}
          撤销
        </button>
      )}
    </li>
  );
}
