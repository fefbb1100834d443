import { memo, useState, type FormEvent } from 'react';
import { UNTITLED_TEXT } from '../core/notes';
import { todayIso } from '../core/dates';
import { Icon, Spinner } from '../ui/icons';
import { useConfirm } from '../ui/ConfirmDialog';
import {
  CONFLICT_LABEL,
  PENDING_LABEL,
  PENDING_REOPEN_LABEL,
  RECURRING_TODO_TEXT,
  isRecurring,
  recurrenceLabel,
  type OccurrenceListItem,
  type TodoListItem,
} from '../todos';
import { scheduleFormFrom, scheduleFormProblem, scheduleFormValues, type ScheduleFormValues } from '../todos/scheduleForm';
import { ScheduleFields } from './ScheduleFields';
import { dueText, todoNameText, todoPlainText, todoShownText } from './todoText';
import { usePlainTextParser } from '../content/body/usePlainTextParser';

/** Kinds of writes the centre tracks per note, to disable the controls of that note meanwhile. */
export type WriteKind = 'completion' | 'pin' | 'schedule' | 'delete' | 'reopen';

/** The result of a write as the cards need it. */
export interface CardWriteResult {
  /** Done directly (or synced at once). */
  done: boolean;
  queued: boolean;
  /** Refused because the note moved on. */
  stale: boolean;
  /** The note's new revision after a done write. */
  rev: number | null;
}

export interface TodoCardActions {
  toggleDone(todo: TodoListItem): Promise<CardWriteResult>;
  pin(todo: TodoListItem, expectedRev: number): Promise<CardWriteResult>;
  schedule(todo: TodoListItem, values: ScheduleFormValues, expectedRev: number, clear: boolean): Promise<CardWriteResult>;
  remove(todo: TodoListItem, expectedRev: number): Promise<CardWriteResult>;
  reopen(period: OccurrenceListItem): Promise<CardWriteResult>;
  openNote(noteId: string, taskOrder: number): void;
}

function QueueChip({ label }: { label: string }) {
  return <span className={`ml-todo-chip${label === CONFLICT_LABEL ? ' is-conflict' : ''}`}>{label}</span>;
}

function TodoMeta({ todo }: { todo: TodoListItem }) {
  const due = dueText(todo.due_date, null) ?? '未排期';
  const label = recurrenceLabel(todo);
  const recurring = isRecurring(todo);
  const aria = `${due}${todo.due_date && todo.due_time ? ` ${todo.due_time}` : ''}${recurring ? `，${label ?? RECURRING_TODO_TEXT}` : ''}`;
  const chip = todo.sync_state ? todo.sync_label || (todo.sync_state === 'conflict' ? CONFLICT_LABEL : PENDING_LABEL) : null;
  return (
    <div className="ml-todo-meta" aria-label={aria}>
      <span>{due}</span>
      {todo.due_date && todo.due_time ? <span>{todo.due_time}</span> : null}
      {recurring ? (
        <span className="ml-todo-repeat" title={label ?? RECURRING_TODO_TEXT}>
          <Icon name="restore" size={12} />
          {label ?? RECURRING_TODO_TEXT}
        </span>
      ) : null}
      {chip ? <QueueChip label={chip} /> : null}
    </div>
  );
}

export interface TodoCardProps {
  todo: TodoListItem;
  panelOpen: boolean;
  /** Opens or closes the panel of `key`; the same function for every card. */
  onTogglePanel(key: string): void;
  onClosePanel(key: string): void;
  /** Offline outside the desktop shell: no writes at all. */
  writesOff: boolean;
  /** Writes of the same note that run now. */
  running: ReadonlySet<WriteKind>;
  actions: TodoCardActions;
}

/** One open or done todo of the centre, with its settings panel. Re-renders only when its own props change. */
export const TodoCard = memo(function TodoCard({ todo, panelOpen, onTogglePanel: togglePanel, onClosePanel: closePanel, writesOff, running, actions }: TodoCardProps) {
  usePlainTextParser();
  const key = `todo:${todo.id}`;
  const onTogglePanel = () => togglePanel(key);
  const onClosePanel = () => closePanel(key);
  const plain = todoPlainText(todo.text);
  const name = todoNameText(todo.text);
  const queued = Boolean(todo.sync_state);
  const completionRuns = running.has('completion');
  const anyRuns = running.size > 0;
  const controlsOff = writesOff || queued || anyRuns;
  return (
    <li className={`ml-todo-card${todo.done ? ' is-done' : ''}`} style={{ marginLeft: Math.min(todo.indent_level, 3) * 14 }}>
      <div className="ml-todo-line">
        <input
          type="checkbox"
          className="ml-todo-check"
          checked={todo.done}
          aria-label={todo.done ? `将「${plain}」标记为未完成` : `完成「${plain}」`}
          disabled={writesOff || queued || completionRuns}
          onChange={() => {
            onClosePanel();
            void actions.toggleDone(todo);
          }}
        />
        <div className="ml-todo-main">
          <button
            type="button"
            className="ml-todo-text"
            aria-label={`打开待办设置：${name}`}
            title={panelOpen ? '关闭待办设置' : '打开待办设置'}
            aria-expanded={panelOpen}
            onClick={onTogglePanel}
          >
            {todoShownText(todo.text)}
          </button>
          <TodoMeta todo={todo} />
        </div>
        {todo.done ? (
          <span className="ml-todo-done-mark" role="img" aria-label="已完成">
            <Icon name="check" size={15} />
          </span>
        ) : null}
      </div>
      {panelOpen ? (
        <TodoSettingsPanel
          todo={todo}
          name={name}
          controlsOff={controlsOff}
          running={running}
          actions={actions}
          onClose={onClosePanel}
        />
      ) : null}
    </li>
  );
});

interface SettingsProps {
  todo: TodoListItem;
  name: string;
  controlsOff: boolean;
  running: ReadonlySet<WriteKind>;
  actions: TodoCardActions;
  onClose(): void;
}

function TodoSettingsPanel({ todo, name, controlsOff, running, actions, onClose }: SettingsProps) {
  const confirm = useConfirm();
  const [form, setForm] = useState<ScheduleFormValues>(() => scheduleFormFrom(todo, todayIso()));
  // The revision the panel writes on: the one seen when it opened, moved on by a pin.
  const [expectedRev, setExpectedRev] = useState(todo.note_rev);
  const saving = running.has('schedule');
  const pinning = running.has('pin');
  const pinned = todo.priority === 1;
  const problem = scheduleFormProblem(form);

  async function pin() {
    const result = await actions.pin(todo, expectedRev);
    if (result.done && result.rev !== null) setExpectedRev(result.rev);
    if (result.queued || result.stale) onClose();
  }

  async function save(event: FormEvent) {
    event.preventDefault();
    if (problem) return;
    const result = await actions.schedule(todo, form, expectedRev, false);
    if (result.done || result.queued || result.stale) onClose();
  }

  async function clear() {
    const result = await actions.schedule(todo, form, expectedRev, true);
    if (result.done || result.queued || result.stale) onClose();
  }

  async function remove() {
    const ok = await confirm({
      title: `删除待办「${name}」？`,
      message: isRecurring(todo)
        ? '这会从源笔记正文移除当前循环任务，并停止后续循环；已完成的循环历史会保留。可通过笔记版本历史恢复。'
        : '这会从源笔记正文移除该待办，并生成新版本；可通过笔记版本历史恢复。',
      confirmLabel: '删除待办',
      tone: 'danger',
    });
    if (!ok) return;
    onClose();
    await actions.remove(todo, expectedRev);
  }

  return (
    <section className="ml-todo-settings" aria-label={`待办设置：${name}`}>
      <div className="ml-todo-settings-row">
        <span className="ml-muted">所属笔记</span>
        <button type="button" className="ml-link-btn" onClick={() => actions.openNote(todo.note_id, todo.task_order)}>
          {todo.note_title || UNTITLED_TEXT}
        </button>
        {!todo.done ? (
          <button
            type="button"
            className="ml-btn ml-btn-small ml-btn-quiet"
            title={pinned ? '取消置顶' : '置顶优先显示'}
            aria-label={pinned ? `取消「${todoPlainText(todo.text)}」置顶` : `将「${todoPlainText(todo.text)}」置顶`}
            aria-pressed={pinned}
            disabled={controlsOff}
            onClick={() => void pin()}
          >
            {pinning ? <Spinner size={13} /> : null}
            {pinned ? '取消置顶' : '置顶'}
          </button>
        ) : null}
      </div>
      {todo.done ? (
        <div className="ml-todo-settings-actions">
          <button
            type="button"
            className="ml-btn ml-btn-small"
            disabled={controlsOff}
            onClick={() => {
              onClose();
              void actions.toggleDone(todo);
            }}
          >
            撤销完成
          </button>
        </div>
      ) : (
        <form className="ml-todo-schedule" aria-label="调整待办排期与备注" onSubmit={(e) => void save(e)}>
          <h4>调整排期</h4>
          <ScheduleFields values={form} disabled={controlsOff} onChange={setForm} />
          <div className="ml-todo-settings-actions">
            <button type="submit" className="ml-btn ml-btn-small ml-btn-primary" disabled={controlsOff || problem !== null}>
              {saving ? '保存中…' : '保存排期'}
            </button>
            <button type="button" className="ml-btn ml-btn-small" disabled={controlsOff || !todo.due_date} onClick={() => void clear()}>
              移除排期与循环
            </button>
            <button
              type="button"
              className="ml-btn ml-btn-small ml-btn-danger-quiet"
              aria-label={`删除待办：${name}`}
              title="删除待办"
              disabled={controlsOff}
              onClick={() => void remove()}
            >
              删除
            </button>
            <button type="button" className="ml-btn ml-btn-small ml-btn-quiet" disabled={saving || pinning} onClick={onClose}>
              取消
            </button>
          </div>
        </form>
      )}
    </section>
  );
}

export interface OccurrenceCardProps {
  period: OccurrenceListItem;
  panelOpen: boolean;
  onTogglePanel(): void;
  onClosePanel(): void;
  writesOff: boolean;
  reopening: boolean;
  actions: TodoCardActions;
}

/** A completed period of a recurring todo. */
export function OccurrenceCard({ period, panelOpen, onTogglePanel, onClosePanel, writesOff, reopening, actions }: OccurrenceCardProps) {
  usePlainTextParser();
  const name = todoNameText(period.text);
  const due = dueText(period.due_date, period.due_time);
  const chip = period.sync_state
    ? period.sync_label || (period.sync_state === 'conflict' ? CONFLICT_LABEL : PENDING_REOPEN_LABEL)
    : null;
  return (
    <li className="ml-todo-card is-done is-period">
      <div className="ml-todo-line">
        <span className="ml-todo-static-check" role="img" aria-label="已完成">
          <Icon name="check" size={13} />
        </span>
        <div className="ml-todo-main">
          <button
            type="button"
            className="ml-todo-text"
            aria-label={`打开循环完成记录设置：${name}`}
            aria-expanded={panelOpen}
            onClick={onTogglePanel}
          >
            {todoShownText(period.text)}
          </button>
          <div className="ml-todo-meta" aria-label={`${due ?? ''}，${RECURRING_TODO_TEXT}`}>
            {due ? <span>{due}</span> : null}
            <span className="ml-todo-repeat" title={RECURRING_TODO_TEXT}>
              <Icon name="restore" size={12} />
              {RECURRING_TODO_TEXT}
            </span>
            {chip ? <QueueChip label={chip} /> : null}
          </div>
        </div>
      </div>
      {panelOpen ? (
        <section className="ml-todo-settings" aria-label={`循环完成记录设置：${name}`}>
          <div className="ml-todo-settings-row">
            <span className="ml-muted">所属笔记</span>
            <span>{period.note_title || UNTITLED_TEXT}</span>
          </div>
          <div className="ml-todo-settings-actions">
            {chip ? (
              <QueueChip label={chip} />
            ) : period.reopened_at ? (
              <span className="ml-muted">已重新加入待办</span>
            ) : (
              <button
                type="button"
                className="ml-btn ml-btn-small"
                aria-label={`撤销完成并重新加入待办：${todoPlainText(period.text)}`}
                disabled={writesOff || reopening}
                onClick={() => {
                  onClosePanel();
                  void actions.reopen(period);
                }}
              >
                撤销并重新加入
              </button>
            )}
          </div>
        </section>
      ) : null}
    </li>
  );
}
