import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { longDayHeading } from '../core/dates';
import { useConfirm } from '../ui/ConfirmDialog';
import { BodyCompare, PlainBody, EMPTY_BODY_TEXT } from '../content/compare/BodyCompare';
import { useOfflineDrafts, useSyncState } from './hooks';
import { deleteQueuedDraft, keepAsNewNote, overwriteWithDraft, takeServiceVersion, type QueueActionContext } from './queueActions';
import { syncNow } from './syncNow';
import type { DraftRecord } from './types';
import { UNTITLED_TEXT } from '../core/notes';

export const QUEUE_HINT_ONLINE = '笔记草稿保留原始 base_rev；待办按来源笔记串行同步，冲突不会自动覆盖。';
export const QUEUE_HINT_OFFLINE = '当前离线，笔记草稿和待办操作保存在本设备，联网后可同步。';

export interface SyncQueuePanelProps {
  account: string;
  /** The platform's online flag and the session not restored from the local copy. */
  online: boolean;
  onClose: () => void;
  /** The todo half of the queue (entries, states and actions of the todo queue). */
  todoSection?: ReactNode;
  /** Number of queued todo commands, for the empty state. */
  todoCount?: number;
}

function DraftEntry({ draft, ctx, online, syncing }: { draft: DraftRecord; ctx: QueueActionContext; online: boolean; syncing: boolean }) {
  const conflict = draft.status === 'conflict';
  const title = draft.payload.title || UNTITLED_TEXT;
  const kind =
    draft.noteId === null ? '离线新建笔记' : `更新笔记 · base_rev ${draft.baseRev ?? '未知'}`;
  const offOrBusy = !online || syncing;
  return (
    <li className="ml-queue-entry" aria-label={title} data-conflict={conflict}>
      <strong>{title}</strong>
      <p>{`${kind} · ${longDayHeading(draft.payload.note_date)}`}</p>
      <span className="ml-queue-status">{conflict ? '需处理冲突' : '等待同步'}</span>
      {conflict ? (
        <>
          {draft.lastError ? <p role="alert">{draft.lastError}</p> : null}
          {draft.latest ? (
            <BodyCompare
              left={{
                heading: (
                  <>
                    <h4>本地草稿</h4>
                    <strong>{draft.payload.title || UNTITLED_TEXT}</strong>
                  </>
                ),
                body: draft.payload.body_md,
              }}
              right={{
                heading: (
                  <>
                    <h4>{`服务端最新版本 · v${draft.latest.rev}`}</h4>
                    <strong>{draft.latest.title}</strong>
                  </>
                ),
                body: draft.latest.body_md,
              }}
            />
          ) : (
            <div className="ml-conflict-columns">
              <div className="ml-conflict-column">
                <h4>本地草稿</h4>
                <strong>{draft.payload.title || UNTITLED_TEXT}</strong>
                <PlainBody body={draft.payload.body_md} empty={<p>{EMPTY_BODY_TEXT}</p>} />
              </div>
              <div className="ml-conflict-column">
                <h4>暂时无法读取服务端版本</h4>
                <p>{draft.lastError || '服务器笔记可能已被删除。'}</p>
              </div>
            </div>
          )}
        </>
      ) : null}
      <div className="ml-queue-actions">
        {!conflict ? (
          <button type="button" disabled={offOrBusy} onClick={() => void syncNow({ account: ctx.account, client: ctx.client })}>
            立即同步
          </button>
        ) : draft.latest ? (
          <>
            <button type="button" disabled={offOrBusy} onClick={() => void takeServiceVersion(ctx, draft)}>
              采用服务端版本
            </button>
            <button type="button" className="ml-danger" disabled={offOrBusy} onClick={() => void overwriteWithDraft(ctx, draft)}>
              确认后用本地草稿覆盖
            </button>
          </>
        ) : (
          <button type="button" disabled={offOrBusy} onClick={() => void keepAsNewNote(ctx, draft)}>
            作为新笔记保留
          </button>
        )}
        <button type="button" disabled={syncing} onClick={() => void deleteQueuedDraft(ctx, draft)}>
          删除草稿
        </button>
      </div>
    </li>
  );
}

/** The local sync queue: queued drafts (then the todo commands) with their actions. */
export function SyncQueuePanel({ account, online, onClose, todoSection, todoCount = 0 }: SyncQueuePanelProps) {
  const client = useQueryClient();
  const confirm = useConfirm();
  const drafts = useOfflineDrafts(account).data ?? [];
  const { syncing, message } = useSyncState();
  const ctx: QueueActionContext = { account, client, confirm };
  const closeRef = useRef<HTMLButtonElement>(null);
  // The focus moves into the panel so that Escape reaches it, and goes back
  // to where it was when the panel closes.
  useLayoutEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    closeRef.current?.focus();
    return () => {
      if (previous && previous.isConnected) previous.focus();
    };
  }, []);
  return (
    <section
      role="dialog"
      aria-modal="true"
      aria-label="本地同步队列"
      className="ml-sync-queue"
      onKeyDown={(event) => {
        if (event.key !== 'Escape') return;
        event.stopPropagation();
        onClose();
      }}
    >
      <header>
        <h2>本地同步队列</h2>
        <button ref={closeRef} type="button" aria-label="关闭草稿队列" onClick={onClose}>
          ×
        </button>
      </header>
      <p>{online ? QUEUE_HINT_ONLINE : QUEUE_HINT_OFFLINE}</p>
      {message ? <p role="status">{message}</p> : null}
      {drafts.length === 0 && todoCount === 0 ? <p>没有等待同步的内容。</p> : null}
      <ul className="ml-queue-list">
        {drafts.map((draft) => (
          <DraftEntry key={draft.id} draft={draft} ctx={ctx} online={online} syncing={syncing} />
        ))}
      </ul>
      {todoSection}
    </section>
  );
}
