import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installRequestGate, installServiceOrigin } from '../core/api';
import { RequestGate } from '../core/requestGate';
import {
  overlayTodoCommands,
  sendTodoCommand,
  todoQueueTargets,
  type TodoCommandPayload,
  type TodoCommandRecord,
  type TodoCommandStatus,
} from './commands';
import { readMemo } from './memo';
import type { OccurrenceListItem, TodoListItem } from './types';

let seq = 0;
const command = (payload: TodoCommandPayload, fields: Partial<TodoCommandRecord> = {}): TodoCommandRecord => {
  seq += 1;
  return {
    id: `acc:todo:op-${seq}`,
    operationId: `op-${seq}`,
    userId: 'acc',
    noteId: 'n1',
    blockKey: 'k1',
    baseRev: 7,
    payload,
    targetText: null,
    status: 'pending',
    createdAt: `2026-01-05T10:00:00.${String(seq).padStart(3, '0')}Z`,
    updatedAt: '2026-01-05T10:00:00.000Z',
    attemptedAt: null,
    lastError: null,
    lastStatus: null,
    ...fields,
  };
};

const todo = (fields: Partial<TodoListItem> = {}): TodoListItem => ({
  id: 't1',
  note_id: 'n1',
  block_key: 'k1',
  text: '买菜',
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
  note_title: 't',
  note_date: '2026-01-05',
  note_rev: 7,
  task_order: 1,
  ...fields,
});

const period: OccurrenceListItem = {
  id: 'o1',
  note_id: 'n1',
  note_title: 't',
  note_date: '2026-01-05',
  note_rev: 7,
  series_id: 's',
  block_key: 'k1',
  text: '浇花',
  due_date: '2026-01-05',
  due_time: null,
  next_due_date: '2026-01-07',
  completed_at: '2026-01-05T09:00:00Z',
  reopened_at: null,
};

const schedule: TodoCommandPayload = {
  kind: 'schedule',
  dueDate: '2026-01-07',
  dueTime: '09:00',
  recurrenceFrequency: 'weekly',
  recurrenceInterval: 2,
  recurrenceWeekday: 3,
  recurrenceDayOfMonth: null,
  memo: '测',
};

describe('sending a command', () => {
  let sent: { url: string; method: string; body: unknown }[];
  beforeEach(() => {
    sent = [];
    installServiceOrigin('');
    installRequestGate(new RequestGate({ minIntervalMs: 0 }));
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      sent.push({ url, method: init.method ?? 'GET', body: JSON.parse(String(init.body)) });
      return new Response('{"note":{"id":"n1","rev":8}}', { status: 200 });
    });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    installServiceOrigin(null);
  });

  it.each<[string, TodoCommandPayload, string, string, Record<string, unknown>]>([
    ['toggle', { kind: 'toggle', done: true, completionDate: '2026-01-04' }, 'PATCH', '/api/notes/n1/todos/k%3A1', { done: true, completion_date: '2026-01-04' }],
    [
      'schedule',
      schedule,
      'PATCH',
      '/api/notes/n1/todos/k%3A1/schedule',
      {
        due_date: '2026-01-07',
        due_time: '09:00',
        recurrence_frequency: 'weekly',
        recurrence_interval: 2,
        recurrence_weekday: 3,
        recurrence_day_of_month: null,
        memo: '测',
      },
    ],
    ['pin', { kind: 'pin', pinned: false }, 'PATCH', '/api/notes/n1/todos/k%3A1/pin', { pinned: false }],
    ['delete', { kind: 'delete' }, 'DELETE', '/api/notes/n1/todos/k%3A1', {}],
    ['reopen', { kind: 'reopen', occurrenceId: 'o1' }, 'POST', '/api/todos/history/o1/reopen', {}],
  ])('%s carries the operation id and the base revision', async (_name, payload, method, url, fields) => {
    const queued = command(payload, { blockKey: 'k:1', baseRev: 12, operationId: 'op-x' });
    await expect(sendTodoCommand(queued)).resolves.toEqual({ note: { id: 'n1', rev: 8 } });
    expect(sent).toEqual([{ url, method, body: { expected_source_rev: 12, operation_id: 'op-x', ...fields } }]);
  });
});

describe('overlay of queued commands', () => {
  const overlay = (todos: TodoListItem[], commands: TodoCommandRecord[]) => overlayTodoCommands(todos, [period], commands);

  it.each<[string, TodoListItem, TodoCommandPayload, TodoCommandStatus, Partial<TodoListItem>]>([
    ['a completion', todo(), { kind: 'toggle', done: true, completionDate: '2026-01-05' }, 'pending', { done: true, sync_state: 'pending', sync_label: '待同步' }],
    ['a reopening', todo({ done: true, completed_at: '2026-01-04T00:00:00Z' }), { kind: 'toggle', done: false, completionDate: '2026-01-05' }, 'sending', { done: false, completed_at: null, sync_state: 'pending' }],
    [
      'a completion of a recurring todo keeps it open',
      todo({ recurrence_frequency: 'daily', recurrence_interval: 1, due_date: '2026-01-05' }),
      { kind: 'toggle', done: true, completionDate: '2026-01-05' },
      'pending',
      { done: false, completed_at: null, due_date: '2026-01-05', sync_label: '本期待同步完成' },
    ],
    [
      'a refused completion of a recurring todo',
      todo({ recurrence_frequency: 'daily', recurrence_interval: 1 }),
      { kind: 'toggle', done: true, completionDate: '2026-01-05' },
      'conflict',
      { done: false, sync_state: 'conflict', sync_label: '待处理冲突' },
    ],
    ['a pin', todo(), { kind: 'pin', pinned: true }, 'pending', { priority: 1 }],
    ['an unpin', todo({ priority: 1 }), { kind: 'pin', pinned: false }, 'pending', { priority: null }],
    ['an unpin leaves another priority', todo({ priority: 3 }), { kind: 'pin', pinned: false }, 'pending', { priority: 3 }],
    [
      'a schedule',
      todo({ text: '买菜 @memo64(5rWLYQ)' }),
      schedule,
      'pending',
      { due_date: '2026-01-07', due_time: '09:00', recurrence_frequency: 'weekly', recurrence_interval: 2, recurrence_weekday: 3, recurrence_day_of_month: null, text: '买菜 @memo64(5rWL)' },
    ],
    [
      'a schedule without memo keeps the text',
      todo({ text: '买菜 @memo64(5rWLYQ)' }),
      { ...schedule, memo: undefined },
      'pending',
      { text: '买菜 @memo64(5rWLYQ)' },
    ],
    ['a refused delete keeps the row', todo(), { kind: 'delete' }, 'conflict', { sync_state: 'conflict', sync_label: '待处理冲突' }],
  ])('%s', (_name, row, payload, status, expected) => {
    const result = overlay([row], [command(payload, { status })]);
    expect(result.todos).toHaveLength(1);
    expect(result.todos[0]).toMatchObject(expected);
  });

  it('a completion takes the command\'s creation time', () => {
    const queued = command({ kind: 'toggle', done: true, completionDate: '2026-01-05' });
    expect(overlay([todo()], [queued]).todos[0].completed_at).toBe(queued.createdAt);
  });

  it('a pending delete removes the row', () => {
    expect(overlay([todo(), todo({ id: 't2', block_key: 'k2' })], [command({ kind: 'delete' })]).todos.map((t) => t.id)).toEqual(['t2']);
  });

  it('applies commands in creation order, not list order', () => {
    const pin = command({ kind: 'pin', pinned: true });
    const unpin = command({ kind: 'pin', pinned: false });
    expect(overlay([todo()], [unpin, pin]).todos[0].priority).toBeNull();
  });

  it('marks a period with a pending or refused undo', () => {
    expect(overlayTodoCommands([], [period], [command({ kind: 'reopen', occurrenceId: 'o1' })]).occurrences[0]).toMatchObject({
      sync_state: 'pending',
      sync_label: '待同步撤销',
    });
    expect(overlayTodoCommands([], [period], [command({ kind: 'reopen', occurrenceId: 'o1' }, { status: 'conflict' })]).occurrences[0]).toMatchObject({
      sync_state: 'conflict',
      sync_label: '待处理冲突',
    });
  });

  it('skips commands without their row and leaves its inputs alone', () => {
    const rows = [todo({ text: '买菜' })];
    const result = overlay(rows, [command({ kind: 'pin', pinned: true }, { blockKey: 'other' }), command(schedule)]);
    expect(rows[0]).not.toHaveProperty('sync_state');
    expect(rows[0].text).toBe('买菜');
    expect(readMemo(result.todos[0].text)).toBe('测');
    expect(result.todos[0]).toMatchObject({ priority: null });
  });
});

describe('queue targets', () => {
  it('maps every command by note and block key, and undos by occurrence; a conflict sticks', () => {
    const targets = todoQueueTargets([
      command({ kind: 'pin', pinned: true }, { status: 'sending' }),
      command({ kind: 'toggle', done: true, completionDate: '2026-01-05' }, { blockKey: 'k2', status: 'conflict' }),
      command({ kind: 'pin', pinned: true }, { blockKey: 'k2' }),
      command({ kind: 'reopen', occurrenceId: 'o1' }, { blockKey: 'k3' }),
    ]);
    expect(Object.fromEntries(targets.todos)).toEqual({ 'n1:k1': 'pending', 'n1:k2': 'conflict', 'n1:k3': 'pending' });
    expect(Object.fromEntries(targets.occurrences)).toEqual({ o1: 'pending' });
  });
});
