// Every todo service call. Writes name the source note's revision the client
// last saw (`expected_source_rev`); a stale one is answered with 409 and the
// service's "笔记版本已变化" text. Queued writes also carry `operation_id`, by
// which the service answers a repeat with the result of the first send.

import { ApiError, apiRequest, jsonBody } from '../core/api';
import { localDateString, noteAddress, type NoteRecord } from '../core/notes';
import { recurrenceFrequency } from './recurrence';
import type {
  BoardTodoPage,
  OccurrenceListItem,
  TodoCapabilities,
  TodoListItem,
  TodoMutationResponse,
  TodoPage,
  TodoScheduleValues,
} from './types';

export const OPEN_TODOS_PAGE_SIZE = 200;
export const FILTERED_TODOS_PAGE_SIZE = 50;
/** The short list (5) and the full list (100) of completed todos and of the history. */
export type CompletedPageSize = 5 | 100;

// Every path segment is encoded: ids come from the service, but a segment
// must never be able to reach another route. A todo's address lives under its
// note and comes from the note address table.
const segment = encodeURIComponent;
const todoPath = noteAddress.todo;

export function fetchOpenTodos(offset = 0): Promise<TodoPage<TodoListItem>> {
  return apiRequest(`/api/todos?done=false&limit=${OPEN_TODOS_PAGE_SIZE}&offset=${offset}`);
}

export function fetchCompletedTodos(limit: CompletedPageSize, offset = 0): Promise<TodoPage<TodoListItem>> {
  return apiRequest(`/api/todos?done=true&limit=${limit}&offset=${offset}`);
}

export interface TodoFilter {
  due_date?: string | null;
  topic_id?: string | null;
  tag_id?: string | null;
}

/** Todos of one day, topic or tag (the day panel and the filtered results). */
export function fetchFilteredTodos(filter: TodoFilter, offset = 0): Promise<TodoPage<TodoListItem>> {
  const query = new URLSearchParams({ limit: String(FILTERED_TODOS_PAGE_SIZE), offset: String(offset) });
  for (const key of ['due_date', 'topic_id', 'tag_id'] as const) {
    const value = filter[key];
    if (value) query.set(key, value);
  }
  return apiRequest(`/api/todos?${query}`);
}

export function fetchTodoHistory(limit: CompletedPageSize, offset = 0): Promise<TodoPage<OccurrenceListItem>> {
  return apiRequest(`/api/todos/history?limit=${limit}&offset=${offset}`);
}

export interface BoardTodoQuery {
  start_date: string;
  end_date: string;
  completed_at_start?: string | null;
  completed_at_end?: string | null;
  /** Each "YYYY-MM-DD/YYYY-MM-DD"; sent as repeated parameters. */
  selected_range?: readonly string[];
  limit: number;
  offset: number;
}

export function fetchBoardTodos(q: BoardTodoQuery): Promise<BoardTodoPage> {
  const query = new URLSearchParams({ start_date: q.start_date, end_date: q.end_date });
  if (q.completed_at_start) query.set('completed_at_start', q.completed_at_start);
  if (q.completed_at_end) query.set('completed_at_end', q.completed_at_end);
  for (const range of q.selected_range ?? []) query.append('selected_range', range);
  query.set('limit', String(q.limit));
  query.set('offset', String(q.offset));
  return apiRequest(`/api/board/todos?${query}`);
}

/**
 * The service's todo capabilities. A 404 means a service without them,
 * answered as one that cannot take queued writes.
 */
export async function fetchTodoCapabilities(): Promise<TodoCapabilities> {
  try {
    const answer = await apiRequest<Partial<TodoCapabilities>>('/api/todos/mutation-capabilities');
    return { idempotent_mutations: answer.idempotent_mutations === true };
  } catch (error) {
    if (error instanceof ApiError && error.status === 404) return { idempotent_mutations: false };
    throw error;
  }
}

/** What every write names: the todo and the revision it was seen at. */
export interface TodoWriteTarget {
  noteId: string;
  blockKey: string;
  expectedSourceRev: number;
  /** Only queued writes carry one; the direct path sends none. */
  operationId?: string;
}

function writeBody(target: { expectedSourceRev: number; operationId?: string }, fields: object): string {
  const body: Record<string, unknown> = { expected_source_rev: target.expectedSourceRev, ...fields };
  if (target.operationId !== undefined) body.operation_id = target.operationId;
  return jsonBody(body);
}

/** Completes (done true) or reopens a todo; `completionDate` is today's local date by default. */
export function setTodoDone(
  target: TodoWriteTarget,
  done: boolean,
  completionDate: string = localDateString(),
): Promise<TodoMutationResponse> {
  return apiRequest(todoPath(target.noteId, target.blockKey), {
    method: 'PATCH',
    body: writeBody(target, { done, completion_date: completionDate }),
  });
}

/**
 * The six schedule values as the service takes them: the time only with a
 * date, the interval only with a frequency, the weekday only for weekly and
 * the day of month only for monthly; everything else null.
 */
export function scheduleRequestValues(values: Partial<TodoScheduleValues>): TodoScheduleValues {
  const dueDate = values.due_date || null;
  const frequency = recurrenceFrequency(values.recurrence_frequency);
  const number = (value: number | null | undefined) => (typeof value === 'number' ? value : null);
  return {
    due_date: dueDate,
    due_time: dueDate ? values.due_time || null : null,
    recurrence_frequency: frequency,
    recurrence_interval: frequency ? number(values.recurrence_interval) : null,
    recurrence_weekday: frequency === 'weekly' ? number(values.recurrence_weekday) : null,
    recurrence_day_of_month: frequency === 'monthly' ? number(values.recurrence_day_of_month) : null,
  };
}

/** "移除排期与循环": every schedule value null. */
export const CLEARED_SCHEDULE: Readonly<TodoScheduleValues> = Object.freeze(scheduleRequestValues({}));

/** Sets the schedule and the memo to keep (an empty memo removes it). */
export function scheduleTodo(
  target: TodoWriteTarget,
  schedule: Partial<TodoScheduleValues>,
  memo: string,
): Promise<TodoMutationResponse> {
  return apiRequest(`${todoPath(target.noteId, target.blockKey)}/schedule`, {
    method: 'PATCH',
    body: writeBody(target, { ...scheduleRequestValues(schedule), memo }),
  });
}

export function pinTodo(target: TodoWriteTarget, pinned: boolean): Promise<TodoMutationResponse> {
  return apiRequest(`${todoPath(target.noteId, target.blockKey)}/pin`, {
    method: 'PATCH',
    body: writeBody(target, { pinned }),
  });
}

export function deleteTodo(target: TodoWriteTarget): Promise<TodoMutationResponse> {
  return apiRequest(todoPath(target.noteId, target.blockKey), {
    method: 'DELETE',
    body: writeBody(target, {}),
  });
}

/** Undoes a completed period; `expectedSourceRev` is the revision of the occurrence's note. */
export function reopenOccurrence(
  occurrenceId: string,
  target: { expectedSourceRev: number; operationId?: string },
): Promise<TodoMutationResponse> {
  return apiRequest(`/api/todos/history/${segment(occurrenceId)}/reopen`, {
    method: 'POST',
    body: writeBody(target, {}),
  });
}

export interface TodoSourceRequest {
  /** The normalised todo text. */
  title: string;
  /** The single line of the inline syntax. */
  body_md: string;
  note_date: string;
  /** Stays the same for retries of the same form. */
  client_draft_id: string;
}

/** Creates a todo-source note holding one task line (the quick add). */
export function createTodoSource(request: TodoSourceRequest): Promise<NoteRecord> {
  const { title, body_md, note_date, client_draft_id } = request;
  return apiRequest(noteAddress.todoSource, {
    method: 'POST',
    body: jsonBody({ title, body_md, note_date, client_draft_id }),
  });
}
