import { useEffect, useRef, useState, type FormEvent } from 'react';
import { errorMessage } from '../core/api';
import { todayIso } from '../core/dates';
import { normalizeTodoText, quickAddLine } from '../todos';
import { emptyScheduleForm, scheduleFormProblem, scheduleFormValues, type ScheduleFormValues } from '../todos/scheduleForm';
import { ScheduleFields } from './ScheduleFields';

export const QUICK_ADD_MAX_LENGTH = 300;

interface QuickAddState {
  text: string;
  pinned: boolean;
  schedule: ScheduleFormValues;
}

const emptyState = (): QuickAddState => ({ text: '', pinned: false, schedule: emptyScheduleForm(todayIso()) });

export interface QuickAddFormProps {
  offline: boolean;
  /** Sends the create; raises its failure. Answers whether the offline store took the note. */
  create(request: { title: string; body_md: string; note_date: string; client_draft_id: string }): Promise<boolean>;
  onCreated(published: boolean): void;
  onClose(): void;
  onRunning(running: boolean): void;
}

/** "新增待办": one task line in a new todo-source note of today. */
export function QuickAddForm({ offline, create, onCreated, onClose, onRunning }: QuickAddFormProps) {
  const [state, setState] = useState<QuickAddState>(emptyState);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // Drawn at the first submit and kept for retries of the same form.
  const key = useRef<string | null>(null);
  const textRef = useRef<HTMLInputElement>(null);

  useEffect(() => textRef.current?.focus(), []);

  const change = (next: Partial<QuickAddState>) => {
    if (error !== null) {
      // Any edit after a failed create makes the next submit a new creation.
      setError(null);
      key.current = null;
    }
    setState((s) => ({ ...s, ...next }));
  };

  const problem = scheduleFormProblem(state.schedule);
  const empty = normalizeTodoText(state.text) === '';

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (running || offline || problem || empty) return;
    const clientDraftId = key.current ?? (key.current = crypto.randomUUID());
    const values = scheduleFormValues(state.schedule);
    const line = quickAddLine({
      text: state.text,
      dueDate: values.due_date,
      dueTime: values.due_time,
      recurrenceFrequency: values.recurrence_frequency,
      recurrenceInterval: values.recurrence_interval,
      recurrenceWeekday: values.recurrence_weekday,
      recurrenceDayOfMonth: values.recurrence_day_of_month,
      memo: state.schedule.memo,
      pinned: state.pinned,
      clientDraftId,
    });
    if (!line) return;
    setRunning(true);
    onRunning(true);
    try {
      const published = await create({
        title: normalizeTodoText(state.text),
        body_md: line,
        note_date: todayIso(),
        client_draft_id: clientDraftId,
      });
      key.current = null;
      setState(emptyState());
      onCreated(published);
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      setRunning(false);
      onRunning(false);
    }
  }

  return (
    <form className="ml-card ml-todo-quick-add" aria-label="新增待办" onSubmit={(e) => void submit(e)}>
      <label className="ml-todo-field ml-todo-field-wide">
        <span>待办内容</span>
        <input
          ref={textRef}
          type="text"
          required
          maxLength={QUICK_ADD_MAX_LENGTH}
          placeholder="例如：整理周报"
          value={state.text}
          disabled={running}
          onChange={(e) => change({ text: e.target.value })}
        />
      </label>
      <div className="ml-todo-settings-row">
        <span className="ml-muted">所属笔记</span>
        <span>保存后自动生成</span>
        <button
          type="button"
          className="ml-btn ml-btn-small ml-btn-quiet"
          aria-pressed={state.pinned}
          aria-label={state.pinned ? '取消新增待办置顶' : '将新增待办置顶'}
          disabled={running}
          onClick={() => change({ pinned: !state.pinned })}
        >
          {state.pinned ? '取消置顶' : '置顶'}
        </button>
      </div>
      <ScheduleFields values={state.schedule} disabled={running} onChange={(schedule) => change({ schedule })} />
      {error ? (
        <p className="ml-todo-notice is-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="ml-todo-settings-actions">
        <button type="submit" className="ml-btn ml-btn-small ml-btn-primary" disabled={offline || running || empty || problem !== null}>
          {running ? '创建中…' : '添加'}
        </button>
        <button type="button" className="ml-btn ml-btn-small ml-btn-quiet" disabled={running} onClick={onClose}>
          取消
        </button>
      </div>
    </form>
  );
}
