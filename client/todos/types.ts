// Todo records as the service sends them (and as the full local copy keeps
// them), the list rows built from them, and the answers of the todo calls.
// Todos are the task items of note bodies: a todo is addressed by its source
// note and the service's block key, never by anything derived from the body.

import type { NoteRecord } from '../core/notes';

export type RecurrenceFrequency = 'daily' | 'weekly' | 'monthly';

/** Client-side state of a todo targeted by a queued command. */
export type TodoSyncState = 'pending' | 'conflict';

/** Service entity `todo`. */
export interface TodoRecord {
  id: string;
  note_id: string;
  /** The service's key of the task item; only ever used to address the todo. */
  block_key: string;
  /** Markdown inline content; may hold a memo tag. */
  text: string;
  done: boolean;
  completed_at: string | null;
  due_date: string | null;
  /** "HH:MM", only with a due date. */
  due_time: string | null;
  /** 1 means pinned; any other value is left as it is. */
  priority: number | null;
  /** Anything but the three frequencies counts as none (see `recurrenceOf`). */
  recurrence_frequency: string | null;
  recurrence_interval: number | null;
  /** Weekly only: 1 = Monday … 7 = Sunday. */
  recurrence_weekday: number | null;
  /** Monthly only: 1-31. */
  recurrence_day_of_month: number | null;
  indent_level: number;
  line_index: number;
  source_rev: number;
  updated_at: string;
}

/** Service entity `todo_occurrence`: one completed period of a recurring todo. */
export interface OccurrenceRecord {
  id: string;
  note_id: string;
  series_id: string;
  block_key: string;
  text: string;
  due_date: string;
  due_time: string | null;
  next_due_date: string | null;
  completed_at: string;
  reopened_at: string | null;
  changed_at: string;
}

/** Rows of /api/todos and of the local listing. */
export interface TodoListItem extends Omit<TodoRecord, 'source_rev' | 'updated_at'> {
  note_title: string;
  note_date: string;
  /** Current revision of the source note; sent back as `expected_source_rev`. */
  note_rev: number;
  /** 1-based position among the task items of the note, in body order. */
  task_order: number;
  sync_state?: TodoSyncState;
  sync_label?: string;
}

/** Rows of /api/todos/history and of the local history. */
export interface OccurrenceListItem {
  id: string;
  note_id: string;
  note_title: string;
  note_date: string;
  note_rev: number;
  series_id: string;
  block_key: string;
  text: string;
  due_date: string;
  due_time: string | null;
  next_due_date: string | null;
  completed_at: string;
  reopened_at: string | null;
  sync_state?: TodoSyncState;
  sync_label?: string;
}

/** Rows of /api/board/todos. */
export interface BoardTodoRow {
  kind: 'todo' | 'occurrence';
  id: string;
  note_id: string;
  note_date: string;
  note_rev: number;
  block_key: string;
  text: string;
  done: boolean;
  due_date: string | null;
  due_time: string | null;
  completed_at: string | null;
  /** Below 1 when the source todo no longer exists. */
  task_order: number;
}

export interface TodoPage<T> {
  /** All matching rows, not only this page. */
  total: number;
  items: T[];
}

export interface BoardTodoPage extends TodoPage<BoardTodoRow> {
  open_count: number;
  done_count: number;
}

/** Answer of every todo write: the source note at its new revision. */
export interface TodoMutationResponse {
  note: NoteRecord;
  [member: string]: unknown;
}

export interface TodoCapabilities {
  /** True: every write takes an `operation_id` and a repeat answers the first result. */
  idempotent_mutations: boolean;
}

/**
 * The schedule of a todo as the schedule call sends it. `memo` is the memo
 * to keep: an empty string removes it.
 */
export interface TodoScheduleValues {
  due_date: string | null;
  due_time: string | null;
  recurrence_frequency: RecurrenceFrequency | null;
  recurrence_interval: number | null;
  recurrence_weekday: number | null;
  recurrence_day_of_month: number | null;
}
