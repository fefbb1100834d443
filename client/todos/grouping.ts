// How the todo centre lays out its rows: open todos by urgency, completed
// todos and completed periods of recurring todos merged newest first.

import { addDays } from '../core/dates';
import type { OccurrenceListItem, TodoListItem } from './types';

export type TodoGroupId = 'pinned' | 'overdue' | 'today' | 'next7' | 'later' | 'unscheduled' | 'completed';

/** Which date places a row: its due date (default) or its note's day. */
export type TodoDateMode = 'due_date' | 'note_date';

export const TODO_GROUP_ORDER: readonly TodoGroupId[] = ['pinned', 'overdue', 'today', 'next7', 'later', 'unscheduled', 'completed'];

export function todoGroupTitle(id: TodoGroupId, mode: TodoDateMode): string {
  switch (id) {
    case 'pinned':
      return '置顶优先';
    case 'overdue':
      return mode === 'note_date' ? '更早笔记' : '逾期';
    case 'today':
      return '今天';
    case 'next7':
      return '预期';
    case 'later':
      return '更远';
    case 'unscheduled':
      return '未排期';
    case 'completed':
      return '已完成';
  }
}

/** Groups that can be folded (all start unfolded). */
export function isCollapsibleGroup(id: TodoGroupId): boolean {
  return id !== 'pinned' && id !== 'overdue';
}

export function todoDateMode(value: unknown): TodoDateMode {
  return value === 'note_date' ? 'note_date' : 'due_date';
}

/** The group of one row, with `today` the local date. */
export function todoGroupOf(row: TodoListItem, today: string, mode: TodoDateMode): TodoGroupId {
  if (row.done) return 'completed';
  if (row.priority === 1) return 'pinned';
  const date = mode === 'note_date' ? row.note_date : row.due_date;
  if (!date) return 'unscheduled';
  if (date < today) return 'overdue';
  if (date === today) return 'today';
  if (date <= addDays(today, 7)) return 'next7';
  return 'later';
}

/** Rows by group, each keeping the order it was received in. */
export function groupTodos(rows: readonly TodoListItem[], today: string, mode: TodoDateMode): Map<TodoGroupId, TodoListItem[]> {
  const groups = new Map<TodoGroupId, TodoListItem[]>(TODO_GROUP_ORDER.map((id) => [id, []]));
  for (const row of rows) groups.get(todoGroupOf(row, today, mode))!.push(row);
  return groups;
}

export type CompletedEntry = { kind: 'todo'; item: TodoListItem } | { kind: 'occurrence'; item: OccurrenceListItem };

const entryKey = (e: CompletedEntry) => `${e.kind}:${e.item.id}`;

/**
 * Done todos and completed periods as one list, newest completion first;
 * equal times, and entries without a time (which go last), by "{kind}:{id}".
 */
export function mergeCompletedTodoEntries(todos: readonly TodoListItem[], periods: readonly OccurrenceListItem[]): CompletedEntry[] {
  const entries: CompletedEntry[] = [
    ...todos.map((item) => ({ kind: 'todo' as const, item })),
    ...periods.map((item) => ({ kind: 'occurrence' as const, item })),
  ];
  const time = (e: CompletedEntry) => {
    const t = e.item.completed_at ? Date.parse(e.item.completed_at) : Number.NaN;
    return Number.isNaN(t) ? null : t;
  };
  return entries.sort((a, b) => {
    const ta = time(a);
    const tb = time(b);
    if (ta !== null && tb !== null && ta !== tb) return tb - ta;
    if ((ta === null) !== (tb === null)) return ta === null ? 1 : -1;
    const ka = entryKey(a);
    const kb = entryKey(b);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
  });
}

/** Entries shown before the completed section is expanded. */
export const COMPLETED_PREVIEW = 5;
