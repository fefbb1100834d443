import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, installRequestGate, installServiceOrigin } from '../core/api';
import { RequestGate } from '../core/requestGate';
import {
  CLEARED_SCHEDULE,
  createTodoSource,
  deleteTodo,
  fetchBoardTodos,
  fetchCompletedTodos,
  fetchFilteredTodos,
  fetchOpenTodos,
  fetchTodoCapabilities,
  fetchTodoHistory,
  pinTodo,
  reopenOccurrence,
  scheduleTodo,
  setTodoDone,
} from './api';
import { directTodoWrite } from './directWrite';

interface Sent {
  url: string;
  method: string;
  body: unknown;
  contentType: string | null;
}

let sent: Sent[];
let answer: () => Response;
const note = { id: 'n1', rev: 8 };

beforeEach(() => {
  sent = [];
  answer = () => new Response(JSON.stringify({ note }), { status: 200 });
  installServiceOrigin('https://notes.example');
  installRequestGate(new RequestGate({ minIntervalMs: 0 }));
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const headers = new Headers(init.headers);
    sent.push({
      url,
      method: init.method ?? 'GET',
      body: init.body === undefined ? undefined : JSON.parse(String(init.body)),
      contentType: headers.get('Content-Type'),
    });
    return answer();
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  installServiceOrigin(null);
});

const ORIGIN = 'https://notes.example';
const target = { noteId: 'n1', blockKey: 'b/1 #x', expectedSourceRev: 7 };

describe('todo reads', () => {
  it.each<[string, () => Promise<unknown>, string]>([
    ['open todos', () => fetchOpenTodos(200), '/api/todos?done=false&limit=200&offset=200'],
    ['completed todos, short list', () => fetchCompletedTodos(5), '/api/todos?done=true&limit=5&offset=0'],
    ['completed todos, full list', () => fetchCompletedTodos(100, 100), '/api/todos?done=true&limit=100&offset=100'],
    ['filtered by day', () => fetchFilteredTodos({ due_date: '2026-01-05' }), '/api/todos?limit=50&offset=0&due_date=2026-01-05'],
    [
      'filtered by topic and tag, empty day left out',
      () => fetchFilteredTodos({ due_date: '', topic_id: 't 1', tag_id: 'g&1' }, 50),
      '/api/todos?limit=50&offset=50&topic_id=t+1&tag_id=g%261',
    ],
    ['history', () => fetchTodoHistory(100, 100), '/api/todos/history?limit=100&offset=100'],
    [
      'board with every parameter, ranges repeated',
      () =>
        fetchBoardTodos({
          start_date: '2026-01-01',
          end_date: '2026-01-31',
          completed_at_start: '2026-01-01T00:00:00+08:00',
          completed_at_end: '2026-02-01T00:00:00+08:00',
          selected_range: ['2026-01-01/2026-01-07', '2026-01-15/2026-01-15'],
          limit: 100,
          offset: 0,
        }),
      '/api/board/todos?start_date=2026-01-01&end_date=2026-01-31' +
        '&completed_at_start=2026-01-01T00%3A00%3A00%2B08%3A00&completed_at_end=2026-02-01T00%3A00%3A00%2B08%3A00' +
        '&selected_range=2026-01-01%2F2026-01-07&selected_range=2026-01-15%2F2026-01-15&limit=100&offset=0',
    ],
    ['board without the optional parts', () => fetchBoardTodos({ start_date: '2026-01-01', end_date: '2026-01-07', limit: 50, offset: 50 }), '/api/board/todos?start_date=2026-01-01&end_date=2026-01-07&limit=50&offset=50'],
  ])('%s', async (_name, call, path) => {
    answer = () => new Response(JSON.stringify({ total: 0, items: [] }), { status: 200 });
    await call();
    expect(sent).toEqual([{ url: ORIGIN + path, method: 'GET', body: undefined, contentType: null }]);
  });
});

describe('todo writes', () => {
  it.each<[string, () => Promise<unknown>, string, string, Record<string, unknown>]>([
    [
      'complete',
      () => setTodoDone(target, true, '2026-01-06'),
      'PATCH',
      '/api/notes/n1/todos/b%2F1%20%23x',
      { expected_source_rev: 7, done: true, completion_date: '2026-01-06' },
    ],
    [
      'reopen a todo, queued with an operation id',
      () => setTodoDone({ ...target, operationId: 'op-1' }, false, '2026-01-06'),
      'PATCH',
      '/api/notes/n1/todos/b%2F1%20%23x',
      { expected_source_rev: 7, done: false, completion_date: '2026-01-06', operation_id: 'op-1' },
    ],
    [
      'schedule weekly: the day of month is dropped',
      () =>
        scheduleTodo(
          target,
          { due_date: '2026-01-07', due_time: '09:00', recurrence_frequency: 'weekly', recurrence_interval: 2, recurrence_weekday: 3, recurrence_day_of_month: 7 },
          '测',
        ),
      'PATCH',
      '/api/notes/n1/todos/b%2F1%20%23x/schedule',
      {
        expected_source_rev: 7,
        due_date: '2026-01-07',
        due_time: '09:00',
        recurrence_frequency: 'weekly',
        recurrence_interval: 2,
        recurrence_weekday: 3,
        recurrence_day_of_month: null,
        memo: '测',
      },
    ],
    [
      'schedule monthly without a date: the time is dropped, the weekday too',
      () => scheduleTodo(target, { due_time: '09:00', recurrence_frequency: 'monthly', recurrence_interval: 1, recurrence_weekday: 2, recurrence_day_of_month: 31 }, ''),
      'PATCH',
      '/api/notes/n1/todos/b%2F1%20%23x/schedule',
      {
        expected_source_rev: 7,
        due_date: null,
        due_time: null,
        recurrence_frequency: 'monthly',
        recurrence_interval: 1,
        recurrence_weekday: null,
        recurrence_day_of_month: 31,
        memo: '',
      },
    ],
    [
      'remove schedule and recurrence keeps the memo',
      () => scheduleTodo(target, CLEARED_SCHEDULE, '测'),
      'PATCH',
      '/api/notes/n1/todos/b%2F1%20%23x/schedule',
      {
        expected_source_rev: 7,
        due_date: null,
        due_time: null,
        recurrence_frequency: null,
        recurrence_interval: null,
        recurrence_weekday: null,
        recurrence_day_of_month: null,
        memo: '测',
      },
    ],
    ['pin', () => pinTodo(target, true), 'PATCH', '/api/notes/n1/todos/b%2F1%20%23x/pin', { expected_source_rev: 7, pinned: true }],
    ['unpin', () => pinTodo({ ...target, operationId: 'op-2' }, false), 'PATCH', '/api/notes/n1/todos/b%2F1%20%23x/pin', { expected_source_rev: 7, pinned: false, operation_id: 'op-2' }],
    ['delete', () => deleteTodo(target), 'DELETE', '/api/notes/n1/todos/b%2F1%20%23x', { expected_source_rev: 7 }],
    ['undo a completed period', () => reopenOccurrence('occ-1', { expectedSourceRev: 4 }), 'POST', '/api/todos/history/occ-1/reopen', { expected_source_rev: 4 }],
    [
      'create a todo-source note, client-only fields left out',
      () => createTodoSource({ title: '买菜', body_md: '- [ ] 买菜', note_date: '2026-01-05', client_draft_id: 'd-1', extra: 1 } as never),
      'POST',
      '/api/notes/todo-source',
      { title: '买菜', body_md: '- [ ] 买菜', note_date: '2026-01-05', client_draft_id: 'd-1' },
    ],
  ])('%s', async (_name, call, method, path, body) => {
    const result = await call();
    expect(sent).toEqual([{ url: ORIGIN + path, method, body, contentType: 'application/json' }]);
    expect(result).toEqual({ note });
  });

  it('completes with today\'s local date by default', async () => {
    vi.useFakeTimers({ now: new Date(2026, 0, 6, 23, 59) });
    try {
      await setTodoDone(target, true);
    } finally {
      vi.useRealTimers();
    }
    expect(sent[0].body).toMatchObject({ completion_date: '2026-01-06' });
  });

  it('raises a stale revision as the service worded it', async () => {
    const detail = { message: '笔记版本已变化，请刷新后重试。', note_id: 'n1', current_rev: 9 };
    answer = () => new Response(JSON.stringify({ detail }), { status: 409 });
    const error = await pinTodo(target, true).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 409, message: '笔记版本已变化，请刷新后重试。', detail });
  });
});

describe('todo capabilities', () => {
  it.each<[string, () => Response, boolean]>([
    ['idempotent writes', () => new Response('{"idempotent_mutations":true}', { status: 200 }), true],
    ['a service that says no', () => new Response('{"idempotent_mutations":false}', { status: 200 }), false],
    ['an answer without the member', () => new Response('{}', { status: 200 }), false],
    ['a truthy value that is not true', () => new Response('{"idempotent_mutations":"yes"}', { status: 200 }), false],
    ['404: a service without the call', () => new Response('{"detail":"Not Found"}', { status: 404 }), false],
  ])('%s', async (_name, response, idempotent) => {
    answer = response;
    await expect(fetchTodoCapabilities()).resolves.toEqual({ idempotent_mutations: idempotent });
    expect(sent[0]).toMatchObject({ url: `${ORIGIN}/api/todos/mutation-capabilities`, method: 'GET' });
  });

  it.each([401, 500])('raises any other failure (%i)', async (status) => {
    answer = () => new Response('{"detail":"x"}', { status });
    await expect(fetchTodoCapabilities()).rejects.toMatchObject({ status });
  });
});

describe('direct write path', () => {
  it('publishes the answered note for the account', async () => {
    const publish = vi.fn(async () => true);
    const result = await directTodoWrite('acc', () => setTodoDone(target, true, '2026-01-06'), publish);
    expect(publish).toHaveBeenCalledWith('acc', note);
    expect(result).toEqual({ response: { note }, published: true });
  });

  it.each<[string, () => Promise<boolean>]>([
    ['the publisher answers false', async () => false],
    ['the publisher throws', async () => Promise.reject(new Error('disk full'))],
  ])('keeps the service write when %s', async (_name, publisher) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const result = await directTodoWrite('acc', () => pinTodo(target, true), publisher);
    expect(result).toEqual({ response: { note }, published: false });
    expect(sent).toHaveLength(1);
  });

  it('publishes nothing when the write fails', async () => {
    answer = () => new Response('{"detail":{"message":"笔记版本已变化，请刷新后重试。"}}', { status: 409 });
    const publish = vi.fn(async () => true);
    await expect(directTodoWrite('acc', () => deleteTodo(target), publish)).rejects.toMatchObject({ status: 409 });
    expect(publish).not.toHaveBeenCalled();
  });
});
