// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshOfflineDb, note } from '../offline/testing/setup';

vi.mock('../core/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../core/api')>();
  return { ...original, apiRequest: vi.fn() };
});

import { ApiError, apiRequest } from '../core/api';
import { installShellKind } from '../core/platform/shellKind';
import { installQueryClient } from '../core/queryClient';
import { ClientSession, installAppSession, SESSION_KEY } from '../core/session';
import { setFullCopySource } from '../offline/seams';
import { ConfirmProvider } from '../ui/ConfirmDialog';
import type { TodoListItem, TodoRecord } from '../todos';
import { TodoCenter } from './TodoCenter';
import { todoCommandStore } from './todoQueue';

const A = 'acct-1';

function todoRecord(fields: Partial<TodoRecord>): TodoRecord {
  return {
    id: 't1',
    note_id: 'n1',
    block_key: 'k1',
    text: '周会',
    done: false,
    completed_at: null,
    due_date: '2026-01-07',
    due_time: null,
    priority: null,
    recurrence_frequency: null,
    recurrence_interval: null,
    recurrence_weekday: null,
    recurrence_day_of_month: null,
    indent_level: 0,
    line_index: 0,
    source_rev: 3,
    updated_at: '2026-01-05T00:00:00Z',
    ...fields,
  };
}

function listItem(fields: Partial<TodoListItem>): TodoListItem {
  const { source_rev: _s, updated_at: _u, ...rest } = todoRecord(fields as Partial<TodoRecord>);
  return { ...rest, note_title: '笔记', note_date: '2026-01-05', note_rev: 3, task_order: 1, ...fields };
}

let client: QueryClient;

function show(offline: boolean) {
  render(
    <QueryClientProvider client={client}>
      <ConfirmProvider>
        <TodoCenter account={A} offline={offline} desktop={false} narrow={false} dateMode="due_date" onOpenTodo={() => {}} />
      </ConfirmProvider>
    </QueryClientProvider>,
  );
}

beforeEach(() => {
  freshOfflineDb();
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  client.setQueryData(SESSION_KEY, { id: A, username: 'u', email: 'e' });
  installQueryClient(client);
});

afterEach(() => {
  cleanup();
  setFullCopySource(null);
  installShellKind(null);
  vi.mocked(apiRequest).mockReset();
});

describe('todo centre in the desktop shell, offline', () => {
  beforeEach(() => {
    installShellKind('desktop');
    installAppSession(new ClientSession({}, { online: false, accountId: A, offlineOnly: false }));
    const weekly = todoRecord({ recurrence_frequency: 'weekly', recurrence_interval: 1, recurrence_weekday: 3 });
    setFullCopySource({
      hasBaseline: async () => true,
      noteList: async () => [],
      writeNote: async () => true,
      incrementalSync: async () => ({ ok: false, message: null }),
      todoSource: async () => ({
        notes: [note({ id: 'n1', rev: 3, title: '例会' })],
        todos: [weekly, todoRecord({ id: 't2', block_key: 'k2', text: '写周报', source_rev: 3 })] as never,
        occurrences: [],
      }),
    });
  });

  it('reads the local copy and queues a completion: a recurring todo stays open with its period chip and its controls wait', async () => {
    await todoCommandStore().enqueue(A, { noteId: 'n1', blockKey: 'k1', baseRev: 3, payload: { kind: 'toggle', done: true, completionDate: '2026-01-05' }, targetText: '周会' });
    render(
      <QueryClientProvider client={client}>
        <ConfirmProvider>
          <TodoCenter account={A} offline desktop narrow={false} dateMode="due_date" onOpenTodo={() => {}} />
        </ConfirmProvider>
      </QueryClientProvider>,
    );
    const box = await screen.findByRole('checkbox', { name: '完成「周会」' });
    expect((box as HTMLInputElement).disabled).toBe(true);
    const card = box.closest('li')!;
    expect(within(card).getByText('本期待同步完成')).toBeTruthy();
    expect(screen.getByText('1 条待办操作保存在本机队列。')).toBeTruthy();
    expect((screen.getByRole('button', { name: '新增待办' }) as HTMLButtonElement).disabled).toBe(true);

    // Another todo is queued at once, without a request.
    fireEvent.click(screen.getByRole('checkbox', { name: '完成「写周报」' }));
    expect(await screen.findByText('待办操作已保存到本地队列，联网后自动同步。')).toBeTruthy();
    expect(apiRequest).not.toHaveBeenCalled();
    expect((await todoCommandStore().list(A)).map((c) => c.blockKey)).toEqual(['k1', 'k2']);
  });
});

describe('todo centre in the desktop shell, service unreachable while the page thinks it is online', () => {
  beforeEach(() => {
    installShellKind('desktop');
    installAppSession(new ClientSession({}, { online: true, accountId: A, offlineOnly: false }));
    setFullCopySource({
      hasBaseline: async () => true,
      noteList: async () => [],
      writeNote: async () => true,
      incrementalSync: async () => ({ ok: false, message: null }),
      todoSource: async () => ({
        notes: [note({ id: 'n1', rev: 3, title: '例会' })],
        todos: [todoRecord({ id: 't2', block_key: 'k2', text: '写周报', source_rev: 3 })] as never,
        occurrences: [],
      }),
    });
  });

  it('shows the full copy with the queued write marked instead of the failure', async () => {
    vi.mocked(apiRequest).mockRejectedValue(new TypeError('Failed to fetch'));
    await todoCommandStore().enqueue(A, { noteId: 'n1', blockKey: 'k2', baseRev: 3, payload: { kind: 'pin', pinned: true }, targetText: '写周报' });
    render(
      <QueryClientProvider client={client}>
        <ConfirmProvider>
          <TodoCenter account={A} offline={false} desktop narrow={false} dateMode="due_date" onOpenTodo={() => {}} />
        </ConfirmProvider>
      </QueryClientProvider>,
    );
    const box = await screen.findByRole('checkbox', { name: '完成「写周报」' });
    expect(within(box.closest('li')!).getByText('待同步')).toBeTruthy();
    expect(screen.queryByText('请求暂时失败，请检查连接后重试。')).toBeNull();
  });

  it('keeps the failure when there is no full copy to fall back on', async () => {
    setFullCopySource(null);
    vi.mocked(apiRequest).mockRejectedValue(new TypeError('Failed to fetch'));
    render(
      <QueryClientProvider client={client}>
        <ConfirmProvider>
          <TodoCenter account={A} offline={false} desktop narrow={false} dateMode="due_date" onOpenTodo={() => {}} />
        </ConfirmProvider>
      </QueryClientProvider>,
    );
    expect((await screen.findAllByText('请求暂时失败，请检查连接后重试。')).length).toBeGreaterThan(0);
  });
});

describe('todo centre in the browser', () => {
  beforeEach(() => {
    installShellKind('browser');
    installAppSession(new ClientSession({}, { online: true, accountId: A, offlineOnly: false }));
  });

  it('groups the service rows and shows the service refusal of a stale write', async () => {
    vi.mocked(apiRequest).mockImplementation((async (path: string) => {
      if (path.startsWith('/api/todos?done=false')) {
        return { total: 2, items: [listItem({ id: 'a', text: '交房租', priority: 1, due_date: '2000-01-01' }), listItem({ id: 'b', block_key: 'kb', text: '买菜', due_date: null })] };
      }
      if (path.startsWith('/api/todos?done=true')) return { total: 0, items: [] };
      if (path.startsWith('/api/todos/history')) return { total: 0, items: [] };
      if (path.startsWith('/api/notes/n1/todos/kb')) throw new ApiError(409, '笔记版本已变化，请刷新后重试');
      throw new Error(path);
    }) as never);
    show(false);
    const pinned = await screen.findByRole('region', { name: '置顶优先' });
    expect(within(pinned).getByText('交房租')).toBeTruthy();
    expect(screen.queryByRole('region', { name: '逾期' })).toBeNull();
    const unscheduled = screen.getByRole('region', { name: '未排期' });
    fireEvent.click(within(unscheduled).getByRole('checkbox', { name: '完成「买菜」' }));
    expect((await screen.findByRole('alert')).textContent).toContain('笔记版本已变化');
    expect(screen.getByLabelText('共 2 项未完成待办')).toBeTruthy();
  });
});

describe('todo centre writes in the browser', () => {
  type Sent = { path: string; body: Record<string, unknown> | null };
  let sent: Sent[];
  let createFails: boolean;

  beforeEach(() => {
    installShellKind('browser');
    installAppSession(new ClientSession({}, { online: true, accountId: A, offlineOnly: false }));
    sent = [];
    createFails = true;
    vi.mocked(apiRequest).mockImplementation((async (path: string, init: { body?: string } = {}) => {
      if (init.body) sent.push({ path, body: JSON.parse(init.body) });
      if (path.startsWith('/api/todos?done=false')) return { total: 1, items: [listItem({ id: 'a', text: '订机票', due_date: null })] };
      if (path.startsWith('/api/todos?done=true') || path.startsWith('/api/todos/history')) return { total: 0, items: [] };
      if (path === '/api/notes/todo-source') {
        if (createFails) throw new TypeError('Failed to fetch');
        return note({ id: 'new', rev: 1, is_todo_source: true });
      }
      if (path.endsWith('/pin')) return { note: note({ id: 'n1', rev: 8 }) };
      if (path.endsWith('/schedule')) return { note: note({ id: 'n1', rev: 9 }) };
      throw new Error(path);
    }) as never);
  });

  it('sends the same client draft id when a failed quick add is submitted again, a new one after an edit', async () => {
    show(false);
    fireEvent.click(await screen.findByRole('button', { name: '新增待办' }));
    const form = screen.getByRole('form', { name: '新增待办' });
    fireEvent.change(within(form).getByLabelText('待办内容'), { target: { value: '  交  房租 ' } });
    const submit = () => fireEvent.click(within(form).getByRole('button', { name: '添加' }));
    submit();
    await screen.findByRole('alert');
    submit();
    await vi.waitFor(() => expect(sent.filter((s) => s.path === '/api/notes/todo-source')).toHaveLength(2));
    fireEvent.change(within(form).getByLabelText('待办内容'), { target: { value: '交房租' } });
    createFails = false;
    submit();
    await vi.waitFor(() => expect(screen.queryByRole('form', { name: '新增待办' })).toBeNull());
    const creates = sent.filter((s) => s.path === '/api/notes/todo-source').map((s) => s.body!);
    expect(creates[0]).toMatchObject({ title: '交 房租', body_md: '- [ ] 交 房租' });
    expect(creates[1].client_draft_id).toBe(creates[0].client_draft_id);
    expect(creates[2].client_draft_id).not.toBe(creates[0].client_draft_id);
  });

  it('saves a schedule right after a pin on the revision the pin answered', async () => {
    show(false);
    fireEvent.click(await screen.findByRole('button', { name: '打开待办设置：订机票' }));
    fireEvent.click(screen.getByRole('button', { name: '将「订机票」置顶' }));
    await vi.waitFor(() => expect(sent.some((s) => s.path.endsWith('/pin'))).toBe(true));
    const form = await screen.findByRole('form', { name: '调整待办排期与备注' });
    await vi.waitFor(() => expect((within(form).getByRole('button', { name: '保存排期' }) as HTMLButtonElement).disabled).toBe(false));
    fireEvent.change(within(form).getByLabelText('截止日期'), { target: { value: '2026-01-09' } });
    fireEvent.click(within(form).getByRole('button', { name: '保存排期' }));
    await vi.waitFor(() => expect(sent.some((s) => s.path.endsWith('/schedule'))).toBe(true));
    expect(sent.find((s) => s.path.endsWith('/pin'))!.body).toMatchObject({ expected_source_rev: 3, pinned: true });
    expect(sent.find((s) => s.path.endsWith('/schedule'))!.body).toMatchObject({ expected_source_rev: 8, due_date: '2026-01-09' });
    expect(sent.every((s) => !('operation_id' in s.body!))).toBe(true);
  });
});
