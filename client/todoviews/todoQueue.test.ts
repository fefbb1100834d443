import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { freshOfflineDb, note } from '../offline/testing/setup';

vi.mock('../core/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../core/api')>();
  return { ...original, apiRequest: vi.fn(), apiSend: vi.fn() };
});
vi.mock('../core/notes', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../core/notes')>()),
  refreshNoteViews: vi.fn(async () => {}),
}));

import { apiRequest, apiSend } from '../core/api';
import { installShellKind } from '../core/platform/shellKind';
import { installQueryClient } from '../core/queryClient';
import { ClientSession, installAppSession, SESSION_KEY, signOut } from '../core/session';
import { syncNow, syncState } from '../offline/syncNow';
import { todoQueueHooks } from '../offline/seams';
import { installTodoQueue, todoCommandStore, todoReplay } from './todoQueue';

const A = 'acct-1';
const toggle = { noteId: 'n1', blockKey: 'k1', baseRev: 4, payload: { kind: 'toggle' as const, done: true, completionDate: '2026-01-05' }, targetText: '买菜' };

let client: QueryClient;
let uninstall: () => void;
let requests: Array<{ path: string; body: Record<string, unknown> | null }>;
let answerWrite: () => Promise<unknown>;

beforeEach(() => {
  freshOfflineDb();
  installShellKind('desktop');
  client = new QueryClient();
  client.setQueryData(SESSION_KEY, { id: A, username: 'u', email: 'e' });
  installQueryClient(client);
  installAppSession(new ClientSession({}, { online: true, accountId: A, offlineOnly: false }));
  syncState.set({ syncing: false, message: null });
  requests = [];
  answerWrite = async () => ({ note: note({ id: 'n1', rev: 5 }) });
  vi.mocked(apiRequest).mockImplementation((async (path: string, init: { body?: string } = {}) => {
    requests.push({ path, body: init.body ? JSON.parse(init.body) : null });
    if (path === '/api/todos/mutation-capabilities') return { idempotent_mutations: true };
    if (path.startsWith('/api/notes/n1/todos/')) return answerWrite();
    throw new Error(`unexpected ${path}`);
  }) as never);
  vi.mocked(apiSend).mockImplementation(async (path: string) => void requests.push({ path, body: null }));
  uninstall = installTodoQueue(client);
});

afterEach(() => {
  uninstall();
  installShellKind(null);
});

describe('the todo queue in the desktop shell', () => {
  it('is replayed by 立即同步 after the drafts, with its operation id, and leaves the queue empty', async () => {
    expect(todoQueueHooks()).not.toBeNull();
    const queued = await todoCommandStore().enqueue(A, toggle);
    const message = await syncNow({ account: A, client });
    expect(message).toBe('已同步 1 条本地草稿或待办操作。');
    expect(requests.map((r) => r.path)).toEqual(['/api/todos/mutation-capabilities', '/api/notes/n1/todos/k1']);
    expect(requests[1].body).toMatchObject({ operation_id: queued.operationId, expected_source_rev: 4, done: true });
    expect(await todoCommandStore().count(A)).toBe(0);
  });

  it('holds sign-out until the running replay ended; new runs meanwhile answer that the account is leaving', async () => {
    await todoCommandStore().enqueue(A, toggle);
    let release!: () => void;
    answerWrite = () => new Promise((resolve) => (release = () => resolve({ note: note({ id: 'n1', rev: 5 }) })));
    const running = todoReplay().sync(A, { accountScope: () => true });
    await vi.waitFor(() => expect(requests.some((r) => r.path.startsWith('/api/notes/n1'))).toBe(true));
    const out = signOut(async () => true, client);
    await new Promise((r) => setTimeout(r, 50));
    expect((await todoReplay().sync(A, { accountScope: () => true })).message).toBe('账户正在退出，待办操作同步已暂停。');
    expect(requests.some((r) => r.path === '/api/auth/logout')).toBe(false);
    release();
    await running;
    expect(await out).toEqual({ status: 'signed-out' });
    expect(requests.map((r) => r.path).at(-1)).toBe('/api/auth/logout');
  });
});

describe('the todo queue in the browser', () => {
  it('is not plugged into the sync routine', () => {
    uninstall();
    installShellKind('browser');
    uninstall = installTodoQueue(client);
    expect(todoQueueHooks()).toBeNull();
  });
});
