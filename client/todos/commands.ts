// Todo command records (rows of the offline store's `todoCommands`), the
// request each kind sends, and how queued commands show on lists.
//
// A record's states: pending → sending (claimed by a replay) → deleted once
// the service confirms; sending → pending on a transient failure; sending →
// conflict on a refusal (404, 409, 410, 422). `updatedAt` is the record's
// version: every change out of `sending` is conditional on the pair
// (status, updatedAt) captured at the claim. The store side of that lives
// with the queue; this module only reads records.

import { deleteTodo, pinTodo, reopenOccurrence, scheduleTodo, setTodoDone, type TodoWriteTarget } from './api';
import { setMemo } from './memo';
import { isRecurring, recurrenceFrequency } from './recurrence';
import type { OccurrenceListItem, TodoListItem, TodoMutationResponse, TodoSyncState } from './types';

export type TodoCommandStatus = 'pending' | 'sending' | 'conflict';

export type TodoCommandPayload =
  | { kind: 'toggle'; done: boolean; completionDate: string }
  | {
      kind: 'schedule';
      dueDate: string | null;
      dueTime: string | null;
      recurrenceFrequency: string | null;
      recurrenceInterval: number | null;
      recurrenceWeekday: number | null;
      recurrenceDayOfMonth: number | null;
      memo?: string;
    }
  | { kind: 'pin'; pinned: boolean }
  | { kind: 'delete' }
  | { kind: 'reopen'; occurrenceId: string };

export type TodoCommandKind = TodoCommandPayload['kind'];

export interface TodoCommandRecord {
  /** "{userId}:todo:{uuid}", the uuid being the first operation id; never changes. */
  id: string;
  /** Sent as `operation_id`; new only when a conflict is retried on a newer revision. */
  operationId: string;
  userId: string;
  noteId: string;
  /** For `reopen`, the completed period's block key. */
  blockKey: string;
  /** Sent as `expected_source_rev`. */
  baseRev: number;
  payload: TodoCommandPayload;
  /** The target's text (without memo tag) when the command was made, or null. */
  targetText: string | null;
  status: TodoCommandStatus;
  /** Strictly increasing among one account's commands for one note. */
  createdAt: string;
  updatedAt: string;
  /** Null while the command has never been sent. */
  attemptedAt: string | null;
  lastError: string | null;
  /** HTTP status of the refusal that made it a conflict. */
  lastStatus: number | null;
}

/** The key of a todo row in queue maps: "{noteId}:{blockKey}". */
export function todoKey(noteId: string, blockKey: string): string {
  return `${noteId}:${blockKey}`;
}

/** Sends the command's request, with its operation id and base revision. */
export function sendTodoCommand(command: TodoCommandRecord): Promise<TodoMutationResponse> {
  const target: TodoWriteTarget = {
    noteId: command.noteId,
    blockKey: command.blockKey,
    expectedSourceRev: command.baseRev,
    operationId: command.operationId,
  };
  const payload = command.payload;
  switch (payload.kind) {
    case 'toggle':
      return setTodoDone(target, payload.done, payload.completionDate);
    case 'schedule':
      return scheduleTodo(target, scheduleOf(payload), payload.memo ?? '');
    case 'pin':
      return pinTodo(target, payload.pinned);
    case 'delete':
      return deleteTodo(target);
    case 'reopen':
      return reopenOccurrence(payload.occurrenceId, target);
  }
}

function scheduleOf(payload: Extract<TodoCommandPayload, { kind: 'schedule' }>) {
  return {
    due_date: payload.dueDate,
    due_time: payload.dueTime,
    recurrence_frequency: recurrenceFrequency(payload.recurrenceFrequency),
    recurrence_interval: payload.recurrenceInterval,
    recurrence_weekday: payload.recurrenceWeekday,
    recurrence_day_of_month: payload.recurrenceDayOfMonth,
  };
}

export const PENDING_LABEL = '待同步';
export const CONFLICT_LABEL = '待处理冲突';
export const PENDING_REOPEN_LABEL = '待同步撤销';
export const PENDING_PERIOD_LABEL = '本期待同步完成';

/** How a command shows: `sending` is still pending to the user. */
export function shownState(status: TodoCommandStatus): TodoSyncState {
  return status === 'conflict' ? 'conflict' : 'pending';
}

const byCreation = (a: TodoCommandRecord, b: TodoCommandRecord) =>
  a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0;

/**
 * Both lists with the queued commands applied in creation order, so that a
 * list built from local data already shows what the user did offline.
 */
export function overlayTodoCommands(
  todos: readonly TodoListItem[],
  occurrences: readonly OccurrenceListItem[],
  commands: readonly TodoCommandRecord[],
): { todos: TodoListItem[]; occurrences: OccurrenceListItem[] } {
  let todoList = todos.map((todo) => ({ ...todo }));
  const occurrenceList = occurrences.map((occurrence) => ({ ...occurrence }));
  for (const command of [...commands].sort(byCreation)) {
    const state = shownState(command.status);
    const conflict = state === 'conflict';
    const payload = command.payload;
    if (payload.kind === 'reopen') {
      const period = occurrenceList.find((o) => o.id === payload.occurrenceId);
      if (period) Object.assign(period, { sync_state: state, sync_label: conflict ? CONFLICT_LABEL : PENDING_REOPEN_LABEL });
      continue;
    }
    const todo = todoList.find((t) => t.note_id === command.noteId && t.block_key === command.blockKey);
    if (!todo) continue;
    todo.sync_state = state;
    todo.sync_label = conflict ? CONFLICT_LABEL : PENDING_LABEL;
    switch (payload.kind) {
      case 'toggle':
        if (payload.done && isRecurring(todo)) {
          // The service moves a recurring todo on instead of closing it.
          if (!conflict) todo.sync_label = PENDING_PERIOD_LABEL;
        } else {
          todo.done = payload.done;
          todo.completed_at = payload.done ? command.createdAt : null;
        }
        break;
      case 'schedule':
        todo.due_date = payload.dueDate;
        todo.due_time = payload.dueTime;
        todo.recurrence_frequency = payload.recurrenceFrequency;
        todo.recurrence_interval = payload.recurrenceInterval;
        todo.recurrence_weekday = payload.recurrenceWeekday;
        todo.recurrence_day_of_month = payload.recurrenceDayOfMonth;
        if (payload.memo !== undefined) todo.text = setMemo(todo.text, payload.memo);
        break;
      case 'pin':
        if (payload.pinned) todo.priority = 1;
        else if (todo.priority === 1) todo.priority = null;
        break;
      case 'delete':
        if (!conflict) todoList = todoList.filter((t) => t !== todo);
        break;
    }
  }
  return { todos: todoList, occurrences: occurrenceList };
}

export interface TodoQueueTargets {
  /** By "{noteId}:{blockKey}", for every command. */
  todos: Map<string, TodoSyncState>;
  /** By occurrence id, for `reopen` commands. */
  occurrences: Map<string, TodoSyncState>;
}

/** The queue states of service rows; a key that holds a conflict keeps it. */
export function todoQueueTargets(commands: readonly TodoCommandRecord[]): TodoQueueTargets {
  const targets: TodoQueueTargets = { todos: new Map(), occurrences: new Map() };
  const put = (map: Map<string, TodoSyncState>, key: string, state: TodoSyncState) => {
    if (map.get(key) !== 'conflict') map.set(key, state);
  };
  for (const command of [...commands].sort(byCreation)) {
    const state = shownState(command.status);
    put(targets.todos, todoKey(command.noteId, command.blockKey), state);
    if (command.payload.kind === 'reopen') put(targets.occurrences, command.payload.occurrenceId, state);
  }
  return targets;
}
