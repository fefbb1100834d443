import { describe, expect, it } from 'vitest';
import type { BoardTodoRow } from '../todos';
import { dayBounds, dayTodoLine } from './TodoPanels';
import { todoCommandSubtitle, todoCommandTitle } from './TodoQueueSection';
import type { TodoCommandRecord } from '../todos';

const DAY = '2026-01-07';
const row = (fields: Partial<BoardTodoRow>): BoardTodoRow => ({
  kind: 'todo',
  id: 't',
  note_id: 'n',
  note_date: DAY,
  note_rev: 1,
  block_key: 'k',
  text: '交周报',
  done: false,
  due_date: null,
  due_time: null,
  completed_at: null,
  task_order: 1,
  ...fields,
});

describe('the line of a day todo row', () => {
  it.each<[string, Partial<BoardTodoRow>, string | null]>([
    ['done on the day, due next week', { done: true, due_date: '2026-01-14' }, '已于 2026年1月7日周三 完成 · 截止 2026年1月14日周三'],
    ['done on the day, no due date', { done: true }, '已于 2026年1月7日周三 完成'],
    ['done and due on the day', { done: true, due_date: DAY, due_time: '09:00' }, '截止 2026年1月7日周三 09:00'],
    ['open and due', { due_date: DAY }, '截止 2026年1月7日周三'],
    ['open without due date', {}, null],
    ['a completed period', { kind: 'occurrence', done: true, due_date: DAY }, '已完成的循环期 · 截止 2026年1月7日周三'],
    ['a completed period without due date', { kind: 'occurrence', done: true }, '已完成的循环期'],
  ])('%s', (_name, fields, line) => {
    expect(dayTodoLine(row(fields), DAY)).toBe(line);
  });

  it('bounds the day by its local midnights', () => {
    const [start, end] = dayBounds(DAY);
    expect(new Date(start).getDate()).toBe(7);
    expect(Date.parse(end) - Date.parse(start)).toBeGreaterThanOrEqual(23 * 3600_000);
    expect(new Date(end).getDate()).toBe(8);
  });
});

describe('queue panel entries of todo commands', () => {
  const command = (payload: TodoCommandRecord['payload']): TodoCommandRecord => ({
    id: 'a:todo:u',
    operationId: 'u',
    userId: 'a',
    noteId: '0123456789abcdef',
    blockKey: 'k',
    baseRev: 4,
    payload,
    targetText: null,
    status: 'pending',
    createdAt: '2026-01-05T10:00:00.000Z',
    updatedAt: '2026-01-05T10:00:00.000Z',
    attemptedAt: null,
    lastError: null,
    lastStatus: null,
  });
  it.each<[TodoCommandRecord['payload'], string]>([
    [{ kind: 'toggle', done: true, completionDate: DAY }, '标记为已完成'],
    [{ kind: 'toggle', done: false, completionDate: DAY }, '恢复为未完成'],
    [{ kind: 'schedule', dueDate: DAY, dueTime: null, recurrenceFrequency: null, recurrenceInterval: null, recurrenceWeekday: null, recurrenceDayOfMonth: null }, '更新排期至 2026年1月7日周三'],
    [{ kind: 'schedule', dueDate: null, dueTime: null, recurrenceFrequency: null, recurrenceInterval: null, recurrenceWeekday: null, recurrenceDayOfMonth: null }, '移除排期与循环'],
    [{ kind: 'pin', pinned: true }, '置顶待办'],
    [{ kind: 'pin', pinned: false }, '取消待办置顶'],
    [{ kind: 'reopen', occurrenceId: 'o' }, '撤销循环期完成'],
    [{ kind: 'delete' }, '删除待办'],
  ])('%j is titled %s', (payload, title) => {
    expect(todoCommandTitle(command(payload))).toBe(title);
  });

  it('names the note, the base revision and the day in the subtitle', () => {
    expect(todoCommandSubtitle(command({ kind: 'delete' }))).toBe('待办操作 · 笔记 01234567 · base_rev 4 · 2026-01-05');
  });
});
