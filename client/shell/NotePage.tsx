import { useId, type MutableRefObject, type ReactNode } from 'react';
import { longDayHeading } from '../core/dates';
import { UNTITLED_TEXT } from '../core/notes';
import { Icon } from '../ui/icons';
import { BodyEditor } from './BodyEditor';
import { PlainBody } from '../content/compare/PlainBody';
import type { EditorViewPreferences } from '../content/editor/editorStyle';
import { newNoteDraftIdOf, openNoteOf, type EditorDraft, type NavState } from './navigation';

export interface NotePageProps {
  state: NavState;
  offline: boolean;
  busy: boolean;
  dirty: boolean;
  autosaveStatus: string | null;
  autosaveInterval: number | null;
  onEdit(fields: Partial<EditorDraft>): void;
  /** Receives the editor view's function that reports its current content at once. */
  editorFlushRef?: MutableRefObject<(() => void) | null>;
  onSave(): void;
  onMoveToTrash(): void;
  onRestore(): void;
  onNewNote(): void;
  onToggleMetadata(): void;
  /** The editor style in effect for the open note (or the current one for a new note). */
  editorPreferences: EditorViewPreferences;
  onTaskFocused(): void;
  onEditorError(message: string): void;
  /** Conflict notice and panel of the save routine, when one is open. */
  conflictPanel?: ReactNode;
  /** Seams for the parts that hang off the note card. */
  taxonomyEditor?: ReactNode;
  exportMenu?: ReactNode;
  onShare?: () => void;
}

/** The centre area outside the todo centre and the board. */
export function NotePage(props: NotePageProps) {
  const { state } = props;
  let content: ReactNode;
  if (state.view === 'trash' && state.editor.kind === 'open') {
    content = <TrashNoteCard {...props} />;
  } else if (state.editor.kind !== 'none') {
    content = <NoteCard {...props} />;
  } else {
    content = <CentreEmpty view={state.view} onNewNote={props.onNewNote} />;
  }
  return (
    <div className="ml-note-page">
      {props.conflictPanel}
      {state.message ? (
        <p className="ml-message" role="status">
          <Icon name="info" size={16} />
          <span>{state.message}</span>
        </p>
      ) : null}
      {content}
    </div>
  );
}

function TrashNoteCard({ state, busy, onRestore }: NotePageProps) {
  const note = openNoteOf(state)!;
  return (
    <article className="ml-card ml-note-card ml-trash-card">
      <p className="ml-kicker">回收站中的笔记</p>
      <h2 className="ml-trash-title">{note.title || UNTITLED_TEXT}</h2>
      <p className="ml-trash-date">原归属日期：{longDayHeading(note.note_date)}</p>
      <PlainBody body={note.body_md} className="ml-trash-body" empty={<p className="ml-muted">这篇笔记没有正文。</p>} />
      <div className="ml-card-foot">
        <span />
        <button type="button" className="ml-btn ml-btn-primary" disabled={busy} onClick={onRestore}>
          <Icon name="restore" size={15} />
          恢复笔记
        </button>
      </div>
    </article>
  );
}

function NoteCard(props: NotePageProps) {
  const { state, offline, busy, dirty } = props;
  const note = openNoteOf(state);
  const isNew = !note;
  const localDraft = Boolean(note?.offline_draft);
  const savedNote = !isNew && !localDraft;
  const editableOffline = Boolean(note?.offline_draft || note?.offline_editable);
  const locked = offline && !editableOffline && !isNew;
  const conflict = state.conflict !== null;
  const saveDisabled = busy || conflict || locked || (!isNew && !dirty);
  const shareDisabled = offline || busy || dirty || conflict;
  const metaId = useId();
  const showMeta = !state.narrow || state.metadataExpanded;
  const documentId = note ? note.id : newNoteDraftIdOf(state) ?? 'new-note';

  return (
    <article className="ml-card ml-note-card" aria-label={isNew ? '新的一页' : state.draft.title || UNTITLED_TEXT}>
      <div className="ml-note-head">
        {isNew ? <p className="ml-kicker">新的一页</p> : null}
        <div className="ml-title-row">
          <input
            className="ml-title-field"
            aria-label="笔记标题"
            maxLength={300}
            placeholder="给这篇笔记起个标题"
            value={state.draft.title}
            disabled={locked}
            onChange={(e) => props.onEdit({ title: e.target.value })}
          />
          {savedNote && note ? <span className="ml-rev">版本 {note.rev}</span> : null}
        </div>
        {state.narrow ? (
          <button
            type="button"
            className="ml-meta-toggle"
            aria-expanded={state.metadataExpanded}
            aria-controls={metaId}
            onClick={props.onToggleMetadata}
          >
            归属日期、主题与标签
            <Icon name="chevronRight" size={14} />
          </button>
        ) : null}
        {showMeta ? (
          <div className="ml-meta-row" id={metaId}>
            <label className="ml-date-field">
              <span>归属日期</span>
              <input
                type="date"
                value={state.draft.note_date}
                disabled={locked}
                required
                onChange={(e) => {
                  if (e.target.value) props.onEdit({ note_date: e.target.value });
                }}
              />
            </label>
            {savedNote && !offline ? props.taxonomyEditor : null}
          </div>
        ) : null}
      </div>
      <div className="ml-editor-wrap">
        <BodyEditor
          markdown={state.draft.body_md}
          documentId={documentId}
          preferences={props.editorPreferences}
          readOnly={locked}
          focusTaskOrder={state.taskFocus}
          onTaskFocused={props.onTaskFocused}
          onError={props.onEditorError}
          onChange={(body_md) => props.onEdit({ body_md })}
          flushRef={props.editorFlushRef}
        />
      </div>
      <div className="ml-card-foot">
        <span className="ml-autosave" aria-live="polite">
          {props.autosaveStatus ?? (props.autosaveInterval ? `每 ${props.autosaveInterval} 秒自动保存` : '')}
        </span>
        <div className="ml-card-actions">
          {props.exportMenu}
          {savedNote && props.onShare ? (
            <button
              type="button"
              className="ml-btn"
              disabled={shareDisabled}
              title={dirty ? '保存当前更改后才能分享' : '创建只读分享链接'}
              onClick={props.onShare}
            >
              分享
            </button>
          ) : null}
          {savedNote ? (
            <button
              type="button"
              className="ml-btn ml-btn-danger-quiet"
              disabled={busy || offline}
              title="移入回收站"
              onClick={props.onMoveToTrash}
            >
              <Icon name="trash" size={15} />
              移入回收站
            </button>
          ) : null}
          <button type="button" className="ml-btn ml-btn-primary" disabled={saveDisabled} onClick={props.onSave}>
            保存
          </button>
        </div>
      </div>
    </article>
  );
}

function CentreEmpty({ view, onNewNote }: { view: NavState['view']; onNewNote(): void }) {
  if (view === 'trash') {
    return (
      <div className="ml-centre-empty">
        <span className="ml-empty-mark" aria-hidden="true">
          <Icon name="trash" size={28} />
        </span>
        <h2>选择一篇笔记</h2>
        <p>从右侧回收站选择笔记，然后恢复它。</p>
      </div>
    );
  }
  if (view === 'day') {
    return (
      <div className="ml-centre-empty">
        <button type="button" className="ml-empty-circle" aria-label="写一篇笔记" onClick={onNewNote}>
          <Icon name="pen" size={26} />
        </button>
        <h2>给今天留一点空间</h2>
        <p>从日历选择一天，或新建一篇笔记。</p>
        <button type="button" className="ml-btn ml-btn-primary" onClick={onNewNote}>
          写一篇笔记
        </button>
      </div>
    );
  }
  return (
    <div className="ml-centre-empty">
      <h2>选择一篇笔记</h2>
      <p>从右侧列表打开一篇笔记，或新建一篇。</p>
      <button type="button" className="ml-btn ml-btn-primary" onClick={onNewNote}>
        写一篇笔记
      </button>
    </div>
  );
}
