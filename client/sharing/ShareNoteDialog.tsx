// The share dialog of a saved note: the public read-only link (create, copy,
// regenerate, revoke) and, below it, grants to other Mellora accounts.

import { useCallback, useEffect, useRef, useState, type FormEvent } from 'react';
import { errorMessage } from '../core/api';
import {
  createGrant,
  createShareLink,
  readNoteGrants,
  readShareState,
  revokeGrantFromDialog,
  revokeShareLink,
  type NoteGrant,
  type ShareMode,
} from './shareApi';
import { shareLink } from './shareLink';
import { GrantRow, SENDER_MODE_TEXT, ShareModal, ShareOutcome } from './shareDialogParts';
import './sharing.css';

const MODE_HELP: Record<ShareMode, string> = {
  snapshot: '创建时冻结标题、正文和全部附件。撤销授权不会删除已加入的个人副本。',
  live: '收件人始终看到来源当前内容。授权有效时可加入一次当前副本，撤销后后续访问会被拒绝。',
};

export interface ShareNoteDialogProps {
  noteId: string;
  onClose(): void;
  /** The plain confirmation box (tests replace it). */
  confirm?: (message: string) => boolean;
}

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}

export function ShareNoteDialog({ noteId, onClose, confirm = (m) => window.confirm(m) }: ShareNoteDialogProps) {
  const [reading, setReading] = useState(true);
  const [active, setActive] = useState<boolean | null>(null);
  const [link, setLink] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [alert, setAlert] = useState<string | null>(null);
  const linkRef = useRef<HTMLInputElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    closeRef.current?.focus();
    let live = true;
    readShareState(noteId).then(
      (state) => {
        if (!live) return;
        setActive(state.active === true);
        if (state.active && typeof state.token === 'string') {
          try {
            setLink(shareLink(state.token));
          } catch (error) {
            setAlert(errorMessage(error));
          }
        }
        setReading(false);
      },
      (error: unknown) => {
        if (!live) return;
        setAlert(errorMessage(error));
        setReading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [noteId]);

  const selectLink = () => {
    linkRef.current?.focus();
    linkRef.current?.select();
  };

  async function generate() {
    if (active && !confirm('重新生成会立即使旧链接失效。确定继续吗？')) return;
    setNotice(null);
    setAlert(null);
    setBusy(true);
    try {
      const answer = await createShareLink(noteId);
      const url = shareLink(answer.token);
      setLink(url);
      setActive(true);
      if (await copyText(url)) setNotice('分享链接已生成并复制。');
      else {
        setNotice('分享链接已生成，但自动复制失败，请手动复制。');
        window.setTimeout(selectLink, 0);
      }
    } catch (error) {
      setAlert(errorMessage(error));
    } finally {
      setBusy(false);
    }
  }

  async function copy() {
    if (!link) return;
    setNotice(null);
    setAlert(null);
    if (await copyText(link)) setNotice('链接已复制。');
    else {
      setAlert('复制失败，请选中下方链接并手动复制。');
      selectLink();
    }
  }

  async function revoke() {
    setNotice(null);
    setAlert(null);
    setBusy(true);
    try {
      await revokeShareLink(noteId);
      setActive(false);
      setLink(null);
      setNotice('分享链接已撤销。');
    } catch (error) {
      setAlert(errorMessage(error));
    } finally {
      setBusy(false);
    }
  }

  return (
    <ShareModal
      titleId="ml-share-title"
      title="分享笔记"
      descriptionId="ml-share-description"
      closeLabel="关闭分享设置"
      closeRef={closeRef}
      onClose={onClose}
    >
      <p id="ml-share-description" className="ml-muted">
        创建无需账户登录的只读链接，链接默认不过期，可随时撤销。
      </p>
      {reading ? <p role="status">正在读取分享状态…</p> : null}
      {link ? (
        <label className="ml-share-field">
          只读分享链接
          <input ref={linkRef} readOnly value={link} onFocus={(e) => e.currentTarget.select()} />
        </label>
      ) : active ? (
        <p className="ml-muted">当前链接由旧版本创建，无法在弹窗中恢复。重新生成后，新链接可跨设备查看。</p>
      ) : null}
      <ShareOutcome notice={notice} alert={alert} />
      <div className="ml-share-actions">
        {active ? (
          <button type="button" className="ml-btn ml-btn-danger-quiet" disabled={busy || reading} onClick={() => void revoke()}>
            撤销链接
          </button>
        ) : null}
        {link ? (
          <button type="button" className="ml-btn" disabled={busy} onClick={() => void copy()}>
            复制链接
          </button>
        ) : null}
        <button
          type="button"
          className="ml-btn ml-btn-primary"
          disabled={busy || reading || active === null}
          onClick={() => void generate()}
        >
          {active ? '重新生成链接' : '生成分享链接'}
        </button>
      </div>
      <AccountGrantSection noteId={noteId} />
    </ShareModal>
  );
}

function AccountGrantSection({ noteId }: { noteId: string }) {
  const [email, setEmail] = useState('');
  const [mode, setMode] = useState<ShareMode>('snapshot');
  const [grants, setGrants] = useState<NoteGrant[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  const [alert, setAlert] = useState<string | null>(null);

  const readList = useCallback(async () => {
    try {
      const list = await readNoteGrants(noteId);
      setGrants(Array.isArray(list) ? list : []);
    } catch (error) {
      setGrants([]);
      setAlert(errorMessage(error));
    }
  }, [noteId]);

  useEffect(() => {
    void readList();
  }, [readList]);

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!email.trim()) return;
    setNotice(null);
    setAlert(null);
    setBusy(true);
    try {
      const answer = await createGrant(noteId, email, mode);
      setEmail('');
      setNotice(typeof answer?.message === 'string' ? answer.message : null);
      await readList();
    } catch (error) {
      setAlert(errorMessage(error));
    } finally {
      setBusy(false);
    }
  }

  async function revoke(grant: NoteGrant) {
    setNotice(null);
    setAlert(null);
    setBusy(true);
    try {
      await revokeGrantFromDialog(grant.id);
      setNotice(
        grant.mode === 'snapshot'
          ? '授权已撤销；已加入收件人个人笔记的副本不会被删除。'
          : '授权已撤销；后续实时内容与附件访问将被拒绝。',
      );
      await readList();
    } catch (error) {
      setAlert(errorMessage(error));
    } finally {
      setBusy(false);
    }
  }

  return (
    <section className="ml-share-section" aria-labelledby="ml-share-accounts">
      <h3 id="ml-share-accounts">分享给 Mellora 账户</h3>
      <p className="ml-muted">为保护账户隐私，不显示对方账户是否输入正确。</p>
      <form className="ml-share-section-form" onSubmit={(e) => void submit(e)}>
        <label className="ml-share-field">
          收件人账户邮箱
          <input
            type="email"
            required
            maxLength={320}
            placeholder="name@example.com"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
          />
        </label>
        <label className="ml-share-field">
          授权模式
          <select value={mode} onChange={(e) => setMode(e.target.value === 'live' ? 'live' : 'snapshot')}>
            <option value="snapshot">{SENDER_MODE_TEXT.snapshot}</option>
            <option value="live">{SENDER_MODE_TEXT.live}</option>
          </select>
        </label>
        <p className="ml-muted">{MODE_HELP[mode]}</p>
        <div className="ml-share-actions">
          <button type="submit" className="ml-btn ml-btn-primary" disabled={busy || !email.trim()}>
            创建账号授权
          </button>
        </div>
      </form>
      <ShareOutcome notice={notice} alert={alert} />
      {grants === null ? <p role="status">正在读取账号授权…</p> : null}
      {grants !== null && grants.length === 0 ? <p className="ml-muted">暂无账号授权记录。</p> : null}
      {grants && grants.length > 0 ? (
        <ul className="ml-share-list" aria-label="账号授权">
          {grants.map((grant) => (
            <GrantRow
              key={grant.id}
              grant={grant}
              names={<strong>{grant.recipient_email}</strong>}
              disabled={busy}
              onRevoke={() => void revoke(grant)}
            />
          ))}
        </ul>
      ) : null}
    </section>
  );
}
