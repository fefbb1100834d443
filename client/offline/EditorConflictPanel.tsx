import { useEffect } from 'react';
import { errorMessage } from '../core/api';
import { fetchNote, UNTITLED_TEXT } from '../core/notes';
import { longDayHeading } from '../core/dates';
import { withWeekdayBreak } from '../ui/weekdayBreak';
import { useConfirm } from '../ui/ConfirmDialog';
import { BodyCompare } from '../content/compare/BodyCompare';
import type { NotePayload, NoteRecord } from './types';
import { OVERWRITE_SERVICE_TITLE, TAKE_SERVICE_LABEL, TAKE_SERVICE_TITLE } from './conflictTexts';

export const CONFLICT_ALERT = '检测到笔记已在其他位置修改。本地草稿已保留，请比较版本后选择处理方式。';

/** The editor's version conflict (at most one, for the open note). */
export interface EditorConflictState {
  noteId: string;
  latest: NoteRecord | null;
  loading: boolean;
  loadError: string | null;
}

/** Reads the service's current version for a conflict. */
export async function loadConflictVersion(conflict: EditorConflictState): Promise<EditorConflictState> {
  try {
    const latest = await fetchNote(conflict.noteId);
    return { ...conflict, latest, loading: false, loadError: null };
  } catch (error) {
    return { ...conflict, latest: null, loading: false, loadError: errorMessage(error) };
  }
}

export interface EditorConflictPanelProps {
  conflict: EditorConflictState;
  /** The editor's values: the user's local draft. */
  values: NotePayload;
  /** A save is in flight. */
  saving: boolean;
  /** Sets the conflict state (loaded version, load error, or null to close it). */
  onChange: (next: EditorConflictState | null) => void;
  /**
   * After "采用服务端版本" is confirmed: close the conflict, open `latest`,
   * put its values into the editor, select its date, clear the feedback line
   * and refresh the note views for the old and the new date.
   */
  onTakeServiceVersion: (latest: NoteRecord) => void;
  /**
   * After "覆盖版本" is confirmed (title not empty): close the conflict and
   * save with `latest` as the base, so `expected_rev` is its `rev`.
   */
  onOverwrite: (latest: NoteRecord) => void;
  /** Shows "标题不能为空" on the feedback line. */
  onTitleRequired?: () => void;
}

/** Alert and side-by-side panel of an online update refused with 409. */
export function EditorConflictPanel(props: EditorConflictPanelProps) {
  const { conflict, values, onChange } = props;
  const confirm = useConfirm();

  useEffect(() => {
    if (!conflict.loading) return;
    let live = true;
    void loadConflictVersion(conflict).then((next) => {
      if (live) onChange(next);
    });
    return () => {
      live = false;
    };
    // Read once per note and per retry (loading switched on).
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [conflict.noteId, conflict.loading]);

  const latest = conflict.latest;

  const take = async () => {
    if (!latest) return;
    const ok = await confirm({
      title: TAKE_SERVICE_TITLE,
      message: '采用服务端版本会丢弃本地未保存草稿，确定继续吗？',
      confirmLabel: TAKE_SERVICE_LABEL,
    });
    if (ok) props.onTakeServiceVersion(latest);
  };

  const overwrite = async () => {
    if (!latest) return;
    const ok = await confirm({
      title: OVERWRITE_SERVICE_TITLE,
      message: '确认用本地草稿覆盖服务端最新版本？服务端当前内容将被新版本替代。',
      confirmLabel: '覆盖版本',
      tone: 'danger',
    });
    if (!ok) return;
    if (values.title.trim() === '') {
      props.onTitleRequired?.();
      return;
    }
    props.onOverwrite(latest);
  };

  return (
    <section className="ml-conflict" aria-label="笔记版本冲突">
      <p role="alert" className="ml-alert">
        {CONFLICT_ALERT}
      </p>
      <h3>笔记版本冲突</h3>
      <p>当前编辑器中的内容是你的本地草稿。</p>
      {conflict.loading ? (
        <p role="status">正在读取服务端最新版本…</p>
      ) : conflict.loadError !== null ? (
        <p>
          {`无法读取服务端版本：${conflict.loadError.replace(/[。.]+$/, '')}。本地草稿仍保留。`}
          <button type="button" onClick={() => onChange({ ...conflict, loading: true, loadError: null })}>
            重试
          </button>
        </p>
      ) : latest ? (
        <>
          <BodyCompare
            left={{
              heading: (
                <>
                  <h4>{`服务端最新版本 · v${latest.rev}`}</h4>
                  <strong>{latest.title}</strong>
                  <p>
                    归属日期：
                    <wbr />
                    {withWeekdayBreak(longDayHeading(latest.note_date))}
                  </p>
                </>
              ),
              body: latest.body_md,
            }}
            right={{
              heading: (
                <>
                  <h4>你的本地草稿</h4>
                  <strong>{values.title.trim() === '' ? `（${UNTITLED_TEXT}）` : values.title}</strong>
                  <p>
                    归属日期：
                    <wbr />
                    {withWeekdayBreak(longDayHeading(values.note_date))}
                  </p>
                </>
              ),
              body: values.body_md,
            }}
          />
          <div className="ml-conflict-actions">
            <button type="button" onClick={() => void take()}>
              采用服务端版本并放弃草稿
            </button>
            <button type="button" className="ml-danger" disabled={props.saving} onClick={() => void overwrite()}>
              用我的草稿覆盖服务端版本
            </button>
          </div>
        </>
      ) : null}
    </section>
  );
}
