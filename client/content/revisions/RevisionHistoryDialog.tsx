import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { ApiError, errorMessage } from '../../core/api';
import { UNTITLED_TEXT, type NoteRecord } from '../../core/notes';
import { EMPTY_BODY_TEXT } from '../compare/BodyCompare';
import type { ConfirmRequest } from '../../ui/ConfirmDialog';
import { listRevisions, restoreRevision, revisionTime, revisionsKey, type RevisionRecord } from './revisions';
import './revisions.css';

export const RESTORE_CONFLICT_MESSAGE = '笔记已在其他位置更新。请关闭历史记录并重新打开，再选择版本。';

export interface RevisionHistoryDialogProps {
  noteId: string;
  currentRev: number;
  confirm: (request: ConfirmRequest) => Promise<boolean>;
  onClose: () => void;
  onRestored: (note: NoteRecord) => void;
}

function VersionText({ revision }: { revision: RevisionRecord }) {
  return (
    <>
      <p className="revision-title">{revision.title || UNTITLED_TEXT}</p>
      <pre className="revision-body">{revision.body_md || EMPTY_BODY_TEXT}</pre>
    </>
  );
}

/** The revision history of the open note: list, compare with the current version, restore. */
export function RevisionHistoryDialog({ noteId, currentRev, confirm, onClose, onRestored }: RevisionHistoryDialogProps) {
  const client = useQueryClient();
  const query = useQuery({ queryKey: revisionsKey(noteId), queryFn: () => listRevisions(noteId) });
  const [hideCheckboxOnly, setHideCheckboxOnly] = useState(false);
  const [compared, setCompared] = useState<number | null>(null);
  const [restoring, setRestoring] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);

  const items = query.data?.items ?? [];
  const shown = hideCheckboxOnly ? items.filter((item) => !item.is_checkbox_only) : items;
  const current = items.find((item) => item.rev === currentRev);
  const comparedItem = compared === null ? undefined : items.find((item) => item.rev === compared);

  const restore = async (revision: RevisionRecord) => {
    const ok = await confirm({
      title: `恢复到版本 ${revision.rev}？`,
      message: '当前笔记会保留为一条新版本；历史记录不会被删除，当前编辑内容也会被替换。',
      confirmLabel: '恢复此版本',
      tone: 'danger',
    });
    if (!ok) return;
    setError(null);
    setRestoring(revision.rev);
    try {
      const note = await restoreRevision(noteId, revision.rev, currentRev);
      await client.invalidateQueries({ queryKey: revisionsKey(noteId) });
      onRestored(note);
    } catch (failure) {
      setError(failure instanceof ApiError && failure.status === 409 ? RESTORE_CONFLICT_MESSAGE : errorMessage(failure));
    } finally {
      setRestoring(null);
    }
  };

  return (
    <div
      className="revision-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="revision-dialog" role="dialog" aria-modal="true" aria-labelledby="revision-dialog-title">
        <header className="revision-head">
          <div>
            <p className="revision-kicker">笔记版本</p>
            <h2 id="revision-dialog-title">版本历史</h2>
          </div>
          <button type="button" className="ml-btn" aria-label="关闭版本历史" onClick={onClose}>
            ×
          </button>
        </header>
        <label className="revision-filter">
          <input type="checkbox" checked={hideCheckboxOnly} onChange={(event) => setHideCheckboxOnly(event.target.checked)} />
          隐藏仅待办勾选状态变化
        </label>
        {query.isPending ? (
          <p role="status">正在读取版本…</p>
        ) : query.isError ? (
          <p role="alert">
            {errorMessage(query.error)}{' '}
            <button type="button" className="ml-btn" onClick={() => void query.refetch()}>
              重试
            </button>
          </p>
        ) : (
          <>
            <p className="revision-count">共 {query.data?.total ?? 0} 个版本</p>
            {error ? (
              <p className="revision-error" role="alert">
                {error}
              </p>
            ) : null}
            {comparedItem && current ? (
              <section className="revision-compare" aria-label={`当前版本与版本 ${comparedItem.rev} 对比`}>
                <div>
                  <h3>当前版本 · v{current.rev}</h3>
                  <VersionText revision={current} />
                </div>
                <div>
                  <h3>历史版本 · v{comparedItem.rev}</h3>
                  <VersionText revision={comparedItem} />
                </div>
              </section>
            ) : null}
            {shown.length === 0 ? (
              <p>没有可显示的历史版本。</p>
            ) : (
              <ol className="revision-list">
                {shown.map((revision) => {
                  const isCurrent = revision.rev === currentRev;
                  return (
                    <li key={revision.id} className="revision-item" aria-label={`版本 ${revision.rev}`}>
                      <div className="revision-meta">
                        <strong>版本 {revision.rev}</strong>
                        <time dateTime={revision.created_at}>{revisionTime(revision.created_at)}</time>
                        {isCurrent ? <span className="revision-tag">当前版本</span> : null}
                        {revision.is_checkbox_only ? <span className="revision-tag">仅勾选变化</span> : null}
                      </div>
                      <VersionText revision={revision} />
                      <div className="revision-actions">
                        {!isCurrent ? (
                          <button
                            type="button"
                            className="ml-btn"
                            aria-pressed={compared === revision.rev}
                            onClick={() => setCompared((value) => (value === revision.rev ? null : revision.rev))}
                          >
                            {compared === revision.rev ? '收起对比' : '与当前版本对比'}
                          </button>
                        ) : null}
                        <button
                          type="button"
                          className="ml-btn"
                          disabled={isCurrent || restoring !== null}
                          aria-busy={restoring === revision.rev}
                          onClick={() => void restore(revision)}
                        >
                          {restoring === revision.rev ? <span className="busy-mark" aria-hidden="true" /> : null}
                          恢复到此版本
                        </button>
                      </div>
                    </li>
                  );
                })}
              </ol>
            )}
          </>
        )}
      </div>
    </div>
  );
}
