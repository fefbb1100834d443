// Todo lists built on the device from the desktop's full local copy, for use
// while the service cannot be reached. The rows match the service's: the same
// members, the same order and the same paging, so a view cannot tell which
// one it shows (apart from the queue overlay's chips).

import type { NoteRecord } from '../core/notes';
import type { OccurrenceListItem, OccurrenceRecord, TodoListItem, TodoPage, TodoRecord } from './types';

/** Lays the queued todo commands over both lists (the todo command queue's overlay). */
export type TodoOverlay = (
  todos: TodoListItem[],
  occurrences: OccurrenceListItem[],
) => { todos: TodoListItem[]; occurrences: OccurrenceListItem[] };

export interface LocalTodoSource {
  notes: readonly NoteRecord[];
  todos: readonly TodoRecord[];
  occurrences: readonly OccurrenceRecord[];
}

export interface LocalTodoLists {
  todos: TodoListItem[];
  occurrences: OccurrenceListItem[];
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/**
 * The live todos: only those whose note exists and is not deleted, and of
 * the records of one task item (same note and block key) the newest: the
 * highest `source_rev`, then the later `updated_at`, then the greater `id`.
 */
export function latestTodos(notes: ReadonlyMap<string, NoteRecord>, todos: readonly TodoRecord[]): TodoRecord[] {
  const kept = new Map<string, TodoRecord>();
  for (const todo of todos) {
    const note = notes.get(todo.note_id);
    if (!note || note.deleted_at) continue;
    const key = `${todo.note_id}\u0000${todo.block_key}`;
    const held = kept.get(key);
    if (!held || newer(todo, held)) kept.set(key, todo);
  }
  return [...kept.values()];
}

function newer(a: TodoRecord, b: TodoRecord): boolean {
  if (a.source_rev !== b.source_rev) return a.source_rev > b.source_rev;
  const updated = compareInstants(a.updated_at, b.updated_at);
  if (updated !== 0) return updated > 0;
  return a.id > b.id;
}

/** Instants compare by the time they name; texts that do not parse, as text. */
function compareInstants(a: string, b: string): number {
  const ta = Date.parse(a);
  const tb = Date.parse(b);
  if (Number.isNaN(ta) || Number.isNaN(tb)) return byText(a, b);
  return ta - tb;
}

/** Both lists from the local copy, with the queue's overlay when one is given. */
export function localTodoLists(source: LocalTodoSource, overlay?: TodoOverlay): LocalTodoLists {
  const notes = new Map(source.notes.map((note) => [note.id, note]));
  const live = latestTodos(notes, source.todos);

  // task_order: the position among the note's kept task items in body order.
  const byNote = new Map<string, TodoRecord[]>();
  for (const todo of live) {
    const list = byNote.get(todo.note_id) ?? [];
    list.push(todo);
    byNote.set(todo.note_id, list);
  }
  const todos: TodoListItem[] = [];
  for (const [noteId, list] of byNote) {
    const note = notes.get(noteId)!;
    list.sort((a, b) => a.line_index - b.line_index || byText(a.block_key, b.block_key));
    list.forEach((todo, index) => {
      const { source_rev: _rev, updated_at: _updated, ...fields } = todo;
      todos.push({ ...fields, note_title: note.title, note_date: note.note_date, note_rev: note.rev, task_order: index + 1 });
    });
  }

  const occurrences: OccurrenceListItem[] = [];
  for (const occurrence of source.occurrences) {
    const note = notes.get(occurrence.note_id);
    if (!note || note.deleted_at) continue;
    const { changed_at: _changed, ...fields } = occurrence;
    occurrences.push({ ...fields, note_title: note.title, note_date: note.note_date, note_rev: note.rev });
  }

  return overlay ? overlay(todos, occurrences) : { todos, occurrences };
}

/** Missing values sort after present ones, whatever the direction. */
function missingLast<T>(a: T | null | undefined, b: T | null | undefined, compare: (x: T, y: T) => number): number {
  const hasA = a !== null && a !== undefined && a !== '';
  const hasB = b !== null && b !== undefined && b !== '';
  if (hasA && hasB) return compare(a as T, b as T);
  return hasA === hasB ? 0 : hasA ? -1 : 1;
}

/**
 * The order of the open and completed lists: pinned first; then completion
 * newest first; due date, then due time, earliest first; the note's day
 * newest first; body order; id.
 */
export function compareTodoItems(a: TodoListItem, b: TodoListItem): number {
  return (
    Number(b.priority === 1) - Number(a.priority === 1) ||
    missingLast(a.completed_at, b.completed_at, (x, y) => compareInstants(y, x)) ||
    missingLast(a.due_date, b.due_date, byText) ||
    missingLast(a.due_time, b.due_time, byText) ||
    byText(b.note_date, a.note_date) ||
    a.task_order - b.task_order ||
    byText(a.id, b.id)
  );
}

function page<T>(items: T[], limit: number, offset: number): TodoPage<T> {
  return { total: items.length, items: items.slice(offset, offset + limit) };
}

/** The open (done false) or completed (done true) page, as /api/todos answers it. */
export function localTodoPage(todos: readonly TodoListItem[], done: boolean, limit: number, offset = 0): TodoPage<TodoListItem> {
  return page(todos.filter((todo) => todo.done === done).sort(compareTodoItems), limit, offset);
}

/** The history page: newest completion first, then the greater id. */
export function localHistoryPage(
  occurrences: readonly OccurrenceListItem[],
  limit: number,
  offset = 0,
): TodoPage<OccurrenceListItem> {
  const sorted = [...occurrences].sort((a, b) => compareInstants(b.completed_at, a.completed_at) || byText(b.id, a.id));
  return page(sorted, limit, offset);
}
