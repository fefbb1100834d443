import { describe, expect, it } from 'vitest';
import type { NoteRecord } from '../core/notes';
import { localHistoryPage, localTodoLists, localTodoPage } from './localListing';
import type { OccurrenceListItem, OccurrenceRecord, TodoListItem, TodoRecord } from './types';

const note = (id: string, fields: Partial<NoteRecord> = {}): NoteRecord => ({
  id,
  title: `笔记${id}`,
  body_md: '',
  note_date: '2026-01-05',
  source: 'text',
  pinned: false,
  rev: 5,
  created_at: '2026-01-05T00:00:00Z',
  updated_at: '2026-01-05T00:00:00Z',
  deleted_at: null,
  ...fields,
});

const todo = (id: string, fields: Partial<TodoRecord> = {}): TodoRecord => ({
  id,
  note_id: 'n1',
  block_key: `k-${id}`,
  text: id,
  done: false,
  completed_at: null,
  due_date: null,
  due_time: null,
  priority: null,
  recurrence_frequency: null,
  recurrence_interval: null,
  recurrence_weekday: null,
  recurrence_day_of_month: null,
  indent_level: 0,
  line_index: 0,
  source_rev: 5,
  updated_at: '2026-01-05T00:00:00Z',
  ...fields,
});

const occurrence = (id: string, fields: Partial<OccurrenceRecord> = {}): OccurrenceRecord => ({
  id,
  note_id: 'n1',
  series_id: 's1',
  block_key: 'k1',
  text: id,
  due_date: '2026-01-05',
  due_time: null,
  next_due_date: '2026-01-07',
  completed_at: '2026-01-05T10:00:00Z',
  reopened_at: null,
  changed_at: '2026-01-05T10:00:00Z',
  ...fields,
});

const ids = (items: { id: string }[]) => items.map((item) => item.id);

describe('local todo lists', () => {
  it.each<[string, TodoRecord[], string[]]>([
    ['the record of the newest revision wins', [todo('a', { block_key: 'k', source_rev: 4 }), todo('b', { block_key: 'k', source_rev: 3 })], ['a']],
    ['then the later update', [todo('a', { block_key: 'k', updated_at: '2026-01-05T09:00:00+08:00' }), todo('b', { block_key: 'k', updated_at: '2026-01-05T02:00:00Z' })], ['b']],
    ['then the greater id', [todo('b', { block_key: 'k' }), todo('a', { block_key: 'k' })], ['b']],
    ['same key in two notes are two todos', [todo('a', { block_key: 'k' }), todo('b', { block_key: 'k', note_id: 'n2' })], ['a', 'b']],
    ['a deleted note hides its todos', [todo('a', { note_id: 'gone' }), todo('b', { note_id: 'binned' })], []],
  ])('%s', (_name, todos, kept) => {
    const notes = [note('n1'), note('n2'), note('binned', { deleted_at: '2026-01-06T00:00:00Z' })];
    const lists = localTodoLists({ notes, todos, occurrences: [] });
    expect(ids(lists.todos).sort()).toEqual(kept);
  });

  it('numbers task items by body order and takes the note members', () => {
    const lists = localTodoLists({
      notes: [note('n1', { title: '周计划', note_date: '2026-01-04', rev: 9 })],
      todos: [todo('c', { line_index: 7 }), todo('b', { line_index: 2, block_key: 'z' }), todo('a', { line_index: 2, block_key: 'y' })],
      occurrences: [],
    });
    const byId = Object.fromEntries(lists.todos.map((t) => [t.id, t]));
    expect([byId.a.task_order, byId.b.task_order, byId.c.task_order]).toEqual([1, 2, 3]);
    expect(byId.a).toMatchObject({ note_title: '周计划', note_date: '2026-01-04', note_rev: 9 });
    expect(byId.a).not.toHaveProperty('source_rev');
    expect(byId.a).not.toHaveProperty('updated_at');
  });

  it('keeps the occurrences of live notes only', () => {
    const lists = localTodoLists({
      notes: [note('n1', { rev: 3 }), note('binned', { deleted_at: '2026-01-06T00:00:00Z' })],
      todos: [],
      occurrences: [occurrence('o1'), occurrence('o2', { note_id: 'binned' }), occurrence('o3', { note_id: 'gone' })],
    });
    expect(lists.occurrences).toEqual([
      expect.objectContaining({ id: 'o1', note_title: '笔记n1', note_rev: 3, note_date: '2026-01-05' }),
    ]);
    expect(lists.occurrences[0]).not.toHaveProperty('changed_at');
  });

  it('lays the overlay over both lists', () => {
    const lists = localTodoLists(
      { notes: [note('n1')], todos: [todo('a')], occurrences: [occurrence('o1')] },
      (todos, occurrences) => ({
        todos: todos.map((t) => ({ ...t, sync_state: 'pending' as const, sync_label: '待同步' })),
        occurrences: occurrences.filter(() => false),
      }),
    );
    expect(lists.todos[0]).toMatchObject({ id: 'a', sync_state: 'pending', sync_label: '待同步' });
    expect(lists.occurrences).toEqual([]);
  });
});

const item = (id: string, fields: Partial<TodoListItem> = {}): TodoListItem => {
  const { source_rev: _r, updated_at: _u, ...record } = todo(id);
  return { ...record, note_title: 't', note_date: '2026-01-05', note_rev: 5, task_order: 1, ...fields };
};

describe('local todo pages', () => {
  it('puts a pinned todo due next year before an unpinned todo due today', () => {
    const items = [item('today', { due_date: '2026-01-05' }), item('pinned', { due_date: '2027-01-05', priority: 1 })];
    expect(ids(localTodoPage(items, false, 200).items)).toEqual(['pinned', 'today']);
  });

  it('orders by every key in turn', () => {
    // Listed in the expected order; each neighbour pair differs first in the key its comment names.
    const expected = [
      item('pin', { priority: 1, due_date: '2026-12-31' }), // pinned
      item('due-early', { due_date: '2026-01-01', due_time: '23:00' }), // due date
      item('due-time-early', { due_date: '2026-01-02', due_time: '08:00' }), // due time
      item('due-time-late', { due_date: '2026-01-02', due_time: '09:00' }),
      item('due-no-time', { due_date: '2026-01-02' }), // missing time last
      item('other-priority', { priority: 3 }), // not pinned; undated after dated; its day 2026-01-05 is the newest
      item('newer-day', { note_date: '2026-01-04', task_order: 2 }), // note day, newest first
      item('older-day-first-task', { note_date: '2026-01-03', task_order: 1 }),
      item('older-day-second-task-a', { note_date: '2026-01-03', task_order: 2 }), // task order
      item('older-day-second-task-b', { note_date: '2026-01-03', task_order: 2 }), // id
    ];
    const shuffled = [...expected].reverse();
    expect(ids(localTodoPage(shuffled, false, 200).items)).toEqual(ids(expected));
  });

  it('orders completed todos by completion, newest first, missing last', () => {
    const items = [
      item('none', { done: true }),
      item('old', { done: true, completed_at: '2026-01-05T10:00:00Z' }),
      item('new', { done: true, completed_at: '2026-01-05T19:00:00+08:00' }), // 11:00Z
      item('pinned-old', { done: true, completed_at: '2026-01-01T00:00:00Z', priority: 1 }),
    ];
    expect(ids(localTodoPage(items, true, 100).items)).toEqual(['pinned-old', 'new', 'old', 'none']);
  });

  it('pages the open or the completed todos', () => {
    const items = Array.from({ length: 7 }, (_, i) => item(`t${i}`, { done: i % 2 === 1, task_order: i }));
    expect(localTodoPage(items, false, 2, 2)).toEqual({ total: 4, items: [expect.objectContaining({ id: 't4' }), expect.objectContaining({ id: 't6' })] });
    expect(localTodoPage(items, true, 5, 0)).toMatchObject({ total: 3 });
    expect(localTodoPage(items, true, 5, 3)).toEqual({ total: 3, items: [] });
  });

  it('orders the history by completion then id, newest first', () => {
    const history = (['a', 'c', 'b'] as const).map(
      (id, i): OccurrenceListItem => ({
        ...occurrence(id, { completed_at: i === 0 ? '2026-01-06T00:00:00Z' : '2026-01-05T00:00:00Z' }),
        note_title: 't',
        note_date: '2026-01-05',
        note_rev: 5,
      }),
    );
    expect(localHistoryPage(history, 5)).toEqual({ total: 3, items: expect.any(Array) });
    expect(ids(localHistoryPage(history, 5).items)).toEqual(['a', 'c', 'b']);
    expect(ids(localHistoryPage(history, 1, 1).items)).toEqual(['c']);
  });
});
