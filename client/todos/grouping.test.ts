import { describe, expect, it } from 'vitest';
import { groupTodos, mergeCompletedTodoEntries, todoGroupOf, todoGroupTitle, type TodoDateMode } from './grouping';
import type { OccurrenceListItem, TodoListItem } from './types';

function row(fields: Partial<TodoListItem>): TodoListItem {
  return {
    id: 't',
    note_id: 'n',
    block_key: 'k',
    text: '待办',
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
    note_title: '笔记',
    note_date: '2026-01-05',
    note_rev: 1,
    task_order: 1,
    ...fields,
  };
}

// Wednesday 2026-01-07; the week after ends on Wednesday 2026-01-14.
const TODAY = '2026-01-07';

describe('todoGroupOf', () => {
  it.each<[string, Partial<TodoListItem>, TodoDateMode, string]>([
    ['done', { done: true, priority: 1 }, 'due_date', 'completed'],
    ['pinned and overdue', { priority: 1, due_date: '2026-01-06' }, 'due_date', 'pinned'],
    ['other priority is not pinned', { priority: 2, due_date: '2026-01-06' }, 'due_date', 'overdue'],
    ['due yesterday', { due_date: '2026-01-06' }, 'due_date', 'overdue'],
    ['due today', { due_date: TODAY }, 'due_date', 'today'],
    ['due tomorrow', { due_date: '2026-01-08' }, 'due_date', 'next7'],
    ['due in exactly 7 days', { due_date: '2026-01-14' }, 'due_date', 'next7'],
    ['due in 8 days', { due_date: '2026-01-15' }, 'due_date', 'later'],
    ['no due date', {}, 'due_date', 'unscheduled'],
    ['note date mode: earlier note', { note_date: '2026-01-05', due_date: '2026-03-01' }, 'note_date', 'overdue'],
    ['note date mode: today\'s note without due date', { note_date: TODAY }, 'note_date', 'today'],
    ['note date mode: across the month boundary', { note_date: '2026-01-31' }, 'note_date', 'later'],
  ])('%s', (_name, fields, mode, group) => {
    expect(todoGroupOf(row(fields), TODAY, mode)).toBe(group);
  });

  it('crosses a year end at the week boundary', () => {
    expect(todoGroupOf(row({ due_date: '2027-01-07' }), '2026-12-31', 'due_date')).toBe('next7');
    expect(todoGroupOf(row({ due_date: '2027-01-08' }), '2026-12-31', 'due_date')).toBe('later');
  });
});

describe('groupTodos', () => {
  it('keeps the received order inside a group; in note date mode nothing is unscheduled', () => {
    const rows = [row({ id: 'b', due_date: '2026-01-08' }), row({ id: 'a', due_date: '2026-01-09' }), row({ id: 'c' })];
    const byDue = groupTodos(rows, TODAY, 'due_date');
    expect(byDue.get('next7')!.map((r) => r.id)).toEqual(['b', 'a']);
    expect(byDue.get('unscheduled')!.map((r) => r.id)).toEqual(['c']);
    const byNote = groupTodos(rows, TODAY, 'note_date');
    expect(byNote.get('unscheduled')).toEqual([]);
    expect(byNote.get('overdue')!.map((r) => r.id)).toEqual(['b', 'a', 'c']);
    expect(todoGroupTitle('overdue', 'note_date')).toBe('更早笔记');
    expect(todoGroupTitle('overdue', 'due_date')).toBe('逾期');
  });
});

describe('mergeCompletedTodoEntries', () => {
  const period = (id: string, completed_at: string): OccurrenceListItem => ({
    id,
    note_id: 'n',
    note_title: '',
    note_date: '2026-01-05',
    note_rev: 1,
    series_id: 's',
    block_key: 'k',
    text: '周会',
    due_date: '2026-01-07',
    due_time: null,
    next_due_date: null,
    completed_at,
    reopened_at: null,
  });
  it('orders newest first, equal times and missing times by kind and id', () => {
    const merged = mergeCompletedTodoEntries(
      [
        row({ id: 't2', done: true, completed_at: '2026-01-06T10:00:00Z' }),
        row({ id: 't1', done: true, completed_at: null }),
        row({ id: 't3', done: true, completed_at: '2026-01-07T10:00:00Z' }),
      ],
      [period('o1', '2026-01-06T10:00:00.000Z'), period('o2', '2026-01-08T00:00:00Z')],
    );
    expect(merged.map((e) => `${e.kind}:${e.item.id}`)).toEqual(['occurrence:o2', 'todo:t3', 'occurrence:o1', 'todo:t2', 'todo:t1']);
  });
});
