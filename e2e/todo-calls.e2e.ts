import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { apiLogin, createVerifiedAccount } from './support/account';
import { startService, type RunningService } from './support/service';
import { ApiError, installRequestGate, installServiceOrigin } from '../client/core/api';
import { localDateString } from '../client/core/notes';
import { RequestGate } from '../client/core/requestGate';
import {
  createTodoSource,
  fetchCompletedTodos,
  fetchOpenTodos,
  fetchTodoCapabilities,
  fetchTodoHistory,
  quickAddLine,
  readMemo,
  memoDisplayText,
  reopenOccurrence,
  setTodoDone,
  type TodoListItem,
} from '../client/todos';

// The client's todo calls against the real note service: what the quick add
// writes is read back as a todo, and a todo goes done and open again through
// the same functions the views use. Node's fetch keeps no cookies, so the
// session cookie is added to every call here.

let service: RunningService;

beforeAll(async () => {
  service = await startService();
  const user = await createVerifiedAccount(service);
  const cookie = await apiLogin(service, user);
  const realFetch = globalThis.fetch;
  vi.stubGlobal('fetch', (url: string, init: RequestInit = {}) => {
    const headers = new Headers(init.headers);
    headers.set('Cookie', cookie);
    return realFetch(url, { ...init, headers });
  });
  installServiceOrigin(service.origin);
  installRequestGate(new RequestGate({ minIntervalMs: 0 }));
});

afterAll(async () => {
  vi.unstubAllGlobals();
  installServiceOrigin(null);
  await service?.stop();
});

async function openTodo(title: string): Promise<TodoListItem> {
  const page = await fetchOpenTodos();
  const item = page.items.find((t) => memoDisplayText(t.text).startsWith(title));
  if (!item) throw new Error(`no open todo ${title} in ${JSON.stringify(page.items)}`);
  return item;
}

describe('todo calls against the note service', () => {
  it('completes and reopens a quick-added todo', async () => {
    expect(await fetchTodoCapabilities()).toEqual({ idempotent_mutations: true });
    const clientDraftId = crypto.randomUUID();
    const body = quickAddLine({ text: ' 交  房租 ', memo: '记得要收据', pinned: true, clientDraftId })!;
    const note = await createTodoSource({ title: '交 房租', body_md: body, note_date: localDateString(), client_draft_id: clientDraftId });
    expect(note.is_todo_source).toBe(true);

    const todo = await openTodo('交 房租');
    expect(todo).toMatchObject({ note_id: note.id, note_rev: note.rev, priority: 1, done: false, task_order: 1 });
    expect(readMemo(todo.text)).toBe('记得要收据');

    const target = { noteId: todo.note_id, blockKey: todo.block_key, expectedSourceRev: todo.note_rev };
    const done = await setTodoDone(target, true);
    expect(done.note.rev).toBe(note.rev + 1);
    expect(done.note.body_md).toMatch(/^- \[x\] 交 房租/);
    const completed = await fetchCompletedTodos(5);
    expect(completed.items.map((t) => t.block_key)).toContain(todo.block_key);

    // The revision the todo was seen at is stale now.
    const stale = await setTodoDone(target, false).catch((e: unknown) => e);
    expect(stale).toBeInstanceOf(ApiError);
    expect((stale as ApiError).status).toBe(409);
    expect((stale as ApiError).message).toContain('笔记版本已变化');

    const reopened = await setTodoDone({ ...target, expectedSourceRev: done.note.rev }, false);
    expect(reopened.note.rev).toBe(done.note.rev + 1);
    expect(reopened.note.body_md).toMatch(/^- \[ \] 交 房租/);
    expect(await openTodo('交 房租')).toMatchObject({ block_key: todo.block_key, done: false, note_rev: reopened.note.rev });
  });

  it('completes a recurring todo and undoes the completed period', async () => {
    const clientDraftId = crypto.randomUUID();
    const today = localDateString();
    const body = quickAddLine({
      text: '浇花',
      dueDate: today,
      recurrenceFrequency: 'daily',
      recurrenceInterval: 2,
      clientDraftId,
    })!;
    await createTodoSource({ title: '浇花', body_md: body, note_date: today, client_draft_id: clientDraftId });
    const todo = await openTodo('浇花');
    expect(todo).toMatchObject({ recurrence_frequency: 'daily', recurrence_interval: 2, due_date: today });

    const done = await setTodoDone({ noteId: todo.note_id, blockKey: todo.block_key, expectedSourceRev: todo.note_rev }, true);
    const moved = await openTodo('浇花');
    expect(moved.done).toBe(false);
    expect(moved.due_date! > today).toBe(true);

    const history = await fetchTodoHistory(5);
    const period = history.items.find((o) => o.block_key === todo.block_key && o.reopened_at === null);
    expect(period).toMatchObject({ due_date: today, note_rev: done.note.rev });

    const undone = await reopenOccurrence(period!.id, { expectedSourceRev: period!.note_rev });
    expect(undone.note.rev).toBe(done.note.rev + 1);
    expect(await openTodo('浇花')).toMatchObject({ due_date: today, done: false });
  });
});
