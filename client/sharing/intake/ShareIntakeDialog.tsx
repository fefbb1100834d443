// "保存分享内容": where the first waiting share of the user goes, a new note
// or the end of an existing one. Created afresh for each item; only one save
// runs at a time.

import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { errorMessage } from '../../core/api';
import { shortDateWithWeekday } from '../../core/dates';
import { accountScopeCheck } from '../../core/session';
import { Spinner } from '../../ui/icons';
import { readDestinations } from './destinations';
import type { PendingShare } from './pending';
import { appendShareToNote, saveShareAsNote, ShareSaveError, type SaveContext } from './saveShare';
import '../sharing.css';

export const PREVIEW_LENGTH = 320;

export interface ShareIntakeDialogProps {
  userId: string;
  offline: boolean;
  share: PendingShare;
  /** How many shares of the user wait, this one included. */
  waiting: number;
  openNoteBusy(noteId: string): boolean;
  /** The share was saved; `notice` goes to the main window's message line too. */
  onSaved(share: PendingShare, notice: string | null): void;
  /** "暂不处理": the share stays waiting. */
  onLater(): void;
}

type Saving = { kind: 'new' } | { kind: 'append'; noteId: string } | null;

export function ShareIntakeDialog(props: ShareIntakeDialogProps) {
  const { share, userId, offline } = props;
  const client = useQueryClient();
  const [draft, setDraft] = useState('');
  const [query, setQuery] = useState('');
  const [searchError, setSearchError] = useState<string | null>(null);
  const [saving, setSaving] = useState<Saving>(null);
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const savingRef = useRef(false);

  useEffect(() => {
    searchRef.current?.focus();
  }, []);

  const destinations = useQuery({
    queryKey: ['share-destinations', userId, query, offline],
    queryFn: () => readDestinations(userId, query, offline),
    retry: false,
    // Each dialog reads the list again: notes made since the last item count.
    staleTime: 0,
  });

  const ctx: SaveContext = {
    account: userId,
    client,
    offline,
    openNoteBusy: props.openNoteBusy,
    stillCurrent: accountScopeCheck(userId, client),
  };

  async function run(kind: Saving, save: () => Promise<string | null>) {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(kind);
    setError(null);
    try {
      const result = await save();
      setNotice(result);
      props.onSaved(share, result);
    } catch (e) {
      setError(e instanceof ShareSaveError ? e.message : errorMessage(e));
    } finally {
      savingRef.current = false;
      setSaving(null);
    }
  }

  const search = (event: FormEvent) => {
    event.preventDefault();
    const text = draft.trim();
    if (Array.from(text).length === 1) {
      setSearchError('搜索词至少需要 2 个字符。');
      return;
    }
    setQuery(text);
  };

  const text = share.converted.text;
  const preview = text.length > PREVIEW_LENGTH ? `${text.slice(0, PREVIEW_LENGTH)}…` : text;
  const images = share.converted.imageCount;
  const list = destinations.data;
  const busy = saving !== null;

  return (
    <div className="ml-modal-layer" onKeyDown={(e) => e.key === 'Escape' && !busy && props.onLater()}>
      <div className="ml-modal-backdrop" aria-hidden="true" />
      <div
        className="ml-modal ml-share-modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="ml-intake-title"
        aria-describedby="ml-intake-description"
      >
        <div className="ml-modal-head">
          <h2 id="ml-intake-title">保存分享内容</h2>
        </div>
        <div id="ml-intake-description">
          <p className="ml-muted">
            {props.waiting > 1 ? `还有 ${props.waiting} 条分享待处理。` : '选择新建笔记，或追加到一条现有笔记。'}
          </p>
          <p className="ml-muted">追加会保留原正文，并在末尾添加分享内容，不改变原笔记标题。</p>
          <p className="ml-muted">暂不处理不会删除分享，但当前仅保留在 App 进程内；进程结束后可能丢失。</p>
        </div>
        <section className="ml-shared-content" aria-label="分享内容预览">
          <strong>{share.converted.title}</strong>
          {preview ? <p className="ml-share-preview-text">{preview}</p> : null}
          {images > 0 ? (
            <p className="ml-muted">
              {images} 张图片{text ? '，将与文字一起保存。' : '，将保存到笔记正文。'}
            </p>
          ) : null}
        </section>
        {notice ? (
          <p className="ml-share-notice" role="status">
            {notice}
          </p>
        ) : null}
        {error ? (
          <p className="ml-share-alert" role="alert">
            {error}
          </p>
        ) : null}
        <div className="ml-share-actions">
          <button
            type="button"
            className="ml-btn ml-btn-primary"
            disabled={busy}
            onClick={() => void run({ kind: 'new' }, () => saveShareAsNote(ctx, share.converted))}
          >
            {saving?.kind === 'new' ? <Spinner size={12} /> : null}
            新建为独立笔记
          </button>
        </div>
        <section className="ml-share-section" aria-labelledby="ml-intake-append">
          <h3 id="ml-intake-append">追加到现有笔记</h3>
          <form className="ml-share-actions" onSubmit={search}>
            <input
              ref={searchRef}
              className="ml-share-search"
              aria-label="搜索可追加的现有笔记"
              placeholder="搜索笔记标题或正文"
              value={draft}
              onChange={(e) => {
                setDraft(e.target.value);
                setSearchError(null);
              }}
            />
            <button type="submit" className="ml-btn" disabled={busy}>
              搜索
            </button>
          </form>
          {searchError ? (
            <p className="ml-share-alert" role="alert">
              {searchError}
            </p>
          ) : null}
          {list?.fromCache ? (
            <p className="ml-muted">
              {offline
                ? '当前离线，只显示本机已缓存的笔记；仅允许追加到可离线编辑的笔记。'
                : '服务暂不可用，以下为本机已缓存的笔记；仅允许追加到可离线编辑的笔记。'}
            </p>
          ) : null}
          {destinations.isPending ? <p role="status">正在读取笔记…</p> : null}
          {destinations.isError ? <p className="ml-share-alert">无法读取笔记：{errorMessage(destinations.error)}</p> : null}
          {list && list.items.length === 0 ? (
            <p className="ml-muted">{query ? '没有找到匹配的笔记。' : '最近没有笔记，可直接新建。'}</p>
          ) : null}
          {list && list.items.length > 0 ? (
            <ul className="ml-share-list">
              {list.items.map((note) => {
                const needsNetwork = list.fromCache && !note.editableOffline;
                const appending = saving?.kind === 'append' && saving.noteId === note.id;
                return (
                  <li key={note.id}>
                    <button
                      type="button"
                      className="ml-share-item"
                      aria-label={`追加到笔记：${note.title}`}
                      disabled={busy || needsNetwork}
                      onClick={() =>
                        void run({ kind: 'append', noteId: note.id }, () => appendShareToNote(ctx, share.converted, note.id))
                      }
                    >
                      <div>
                        <strong>{note.title}</strong>
                        <span className="ml-muted">
                          {shortDateWithWeekday(note.note_date)}
                          {note.snippet ? ` · ${note.snippet}` : ''}
                        </span>
                      </div>
                      <span>
                        {appending ? <Spinner size={12} /> : null}
                        {list.fromCache ? (note.editableOffline ? '离线追加' : '需联网') : '追加'}
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
          ) : null}
        </section>
        <div className="ml-modal-foot">
          <button type="button" className="ml-btn" disabled={busy} onClick={props.onLater}>
            暂不处理
          </button>
        </div>
      </div>
    </div>
  );
}
