import { beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { freshOfflineDb, note } from '../offline/testing/setup';

vi.mock('../core/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../core/api')>();
  return { ...original, apiRequest: vi.fn() };
});

import { apiRequest } from '../core/api';
import { installQueryClient } from '../core/queryClient';
import { ClientSession, installAppSession, SESSION_KEY } from '../core/session';
import { setFullCopySource } from '../offline/seams';
import { reviewTodoConflict } from '../todos/review';
import type { TodoRecord } from '../todos';
import { REPAIR_TEXTS, discardTodoCommandAction, resolveReviewedConflict, retryReviewedConflict } from './TodoQueueSection';
import { todoCommandStore, todoReviewEnv } from './todoQueue';

const A = 'acct-1';
let client: QueryClient;
let noteRev: number;
let todo: Partial<TodoRecord>;
const asked: string[] = [];

const ctx = () => ({
  account: A,
  client,
  confirm: async (request: { title: string }) => {
    asked.push(request.title);
    return true;
  },
  openNoteId: () => null,
});

function record(fields: Partial<TodoRecord>): TodoRecord {
  return {
    id: 't1', note_id: 'n1', block_key: 'k1', text: '买菜', done: false, completed_at: null, due_date: null, due_time: null,
    priority: null, recurrence_frequency: null, recurrence_interval: null, recurrence_weekday: null, recurrence_day_of_month: null,
    indent_level: 0, line_index: 0, source_rev: noteRev, updated_at: '2026-01-05T00:00:00Z', ...fields,
  };
}

async function conflict(payload: Parameters<ReturnType<typeof todoCommandStore>['enqueue']>[1]['payload']) {
  const store = todoCommandStore();
  const queued = await store.enqueue(A, { noteId: 'n1', blockKey: 'k1', baseRev: 3, payload, targetText: '买菜' });
  const claimed = (await store.claim(A, queued.id))!;
  await store.conflict(claimed, '笔记版本已变化，请刷新后重试', 409);
  return (await store.get(queued.id))!;
}

beforeEach(() => {
  freshOfflineDb();
  asked.length = 0;
  noteRev = 5;
  todo = {};
  client = new QueryClient();
  client.setQueryData(SESSION_KEY, { id: A, username: 'u', email: 'e' });
  installQueryClient(client);
  installAppSession(new ClientSession({}, { online: true, accountId: A, offlineOnly: false }));
  setFullCopySource({
    hasBaseline: async () => true,
    noteList: async () => [],
    writeNote: async () => true,
    incrementalSync: async () => ({ ok: true }),
    todoSource: async () => ({ notes: [note({ id: 'n1', rev: noteRev })], todos: [record(todo)] as never, occurrences: [] }),
  });
  vi.mocked(apiRequest).mockClear();
  vi.mocked(apiRequest).mockImplementation((async (path: string) => {
    if (path === '/api/todos/mutation-capabilities') return { idempotent_mutations: true };
    if (path.startsWith('/api/notes/n1/todos/k1')) return { note: note({ id: 'n1', rev: noteRev + 1 }) };
    throw new Error(path);
  }) as never);
});

describe('settling a reviewed todo conflict', () => {
  it('changes nothing when the service moved on again between the review and the confirmation', async () => {
    const command = await conflict({ kind: 'toggle', done: true, completionDate: '2026-01-05' });
    const shown = await reviewTodoConflict(todoReviewEnv(), A, command, () => true);
    expect(shown).toMatchObject({ status: 'retryable', latestRev: 5 });
    noteRev = 6;
    expect(await retryReviewedConflict(ctx(), command, shown)).toBe(REPAIR_TEXTS.retryChanged);
    expect(asked).toEqual(['按服务端最新版本重试？']);
    expect(await todoCommandStore().get(command.id)).toEqual(command);
    expect(apiRequest).not.toHaveBeenCalled();
  });

  it('retries on the latest revision with a new operation id and sends it', async () => {
    const command = await conflict({ kind: 'toggle', done: true, completionDate: '2026-01-05' });
    const shown = await reviewTodoConflict(todoReviewEnv(), A, command, () => true);
    expect(await retryReviewedConflict(ctx(), command, shown)).toBe('已按最新版本同步 1 条待办操作。');
    expect(await todoCommandStore().count(A)).toBe(0);
    const write = vi.mocked(apiRequest).mock.calls.find(([path]) => String(path).startsWith('/api/notes/n1/todos/k1'))!;
    const body = JSON.parse(String((write[1] as { body: string }).body));
    expect(body.expected_source_rev).toBe(5);
    expect(body.operation_id).not.toBe(command.operationId);
  });

  it('clears a conflict already in effect without a request', async () => {
    todo = { priority: 1 };
    const command = await conflict({ kind: 'pin', pinned: true });
    const shown = await reviewTodoConflict(todoReviewEnv(), A, command, () => true);
    expect(shown.status).toBe('already_applied');
    expect(await resolveReviewedConflict(ctx(), command, shown)).toBe('已清除本机旧冲突操作；服务端状态未被修改。');
    expect(await todoCommandStore().count(A)).toBe(0);
    expect(vi.mocked(apiRequest).mock.calls.some(([path]) => String(path).startsWith('/api/notes/'))).toBe(false);
  });

  it('discards a command after the danger confirmation', async () => {
    const command = await conflict({ kind: 'delete' });
    expect(await discardTodoCommandAction(ctx(), command)).toBe(REPAIR_TEXTS.discarded);
    expect(asked).toEqual(['删除本地待办操作？']);
    expect(await todoCommandStore().count(A)).toBe(0);
  });
});
