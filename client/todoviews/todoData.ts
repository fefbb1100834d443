// The todo views' reads and writes: the centre's lists (from the service,
// or in the desktop shell while offline from the full copy with the queue
// laid over it), the write path of each shell, and what is refreshed after.

import { useInfiniteQuery, type InfiniteData, type QueryClient } from '@tanstack/react-query';
import { ApiError } from '../core/api';
import { accountScopeCheck, TODO_NOTE_WRITE_KEY } from '../core/session';
import { serviceOrLocal } from '../core/serviceOrLocal';
import { cacheNoteAndPublish } from '../offline/runtime';
import {
  CONFLICT_LABEL,
  PENDING_LABEL,
  PENDING_REOPEN_LABEL,
  OPEN_TODOS_PAGE_SIZE,
  createTodoSource,
  deleteTodo,
  directTodoWrite,
  fetchCompletedTodos,
  fetchOpenTodos,
  fetchTodoHistory,
  localHistoryPage,
  localTodoLists,
  localTodoPage,
  memoDisplayText,
  overlayTodoCommands,
  pinTodo,
  reopenOccurrence,
  scheduleTodo,
  setTodoDone,
  todoKey,
  todoQueueTargets,
  type OccurrenceListItem,
  type TodoCommandPayload,
  type TodoListItem,
  type TodoMutationResponse,
  type TodoPage,
} from '../todos';
import { fullCopyTodoRecords, listTodoCommands, todoCommandsKey, todoReplay } from './todoQueue';

export const NO_LOCAL_TODOS = '尚无本机待办缓存，请联网完成一次全量同步后重试。';

export class LocalTodoListError extends Error {}

/** Where the centre's lists come from. */
export interface TodoSourceMode {
  account: string;
  offline: boolean;
  desktop: boolean;
}

async function localLists(account: string) {
  const records = await fullCopyTodoRecords(account);
  if (!records) throw new LocalTodoListError(NO_LOCAL_TODOS);
  const commands = await listTodoCommands(account);
  return localTodoLists(records, (todos, occurrences) => overlayTodoCommands(todos, occurrences, commands));
}

/** Service rows take the queue state of their target when they have none (desktop shell, online). */
async function withQueueStates<T extends TodoListItem | OccurrenceListItem>(account: string, page: TodoPage<T>, kind: 'todo' | 'occurrence'): Promise<TodoPage<T>> {
  const targets = todoQueueTargets(await listTodoCommands(account));
  const items = page.items.map((row) => {
    if (row.sync_state) return row;
    const state = kind === 'todo' ? targets.todos.get(todoKey(row.note_id, row.block_key)) : targets.occurrences.get(row.id);
    if (!state) return row;
    const label = state === 'conflict' ? CONFLICT_LABEL : kind === 'todo' ? PENDING_LABEL : PENDING_REOPEN_LABEL;
    return { ...row, sync_state: state, sync_label: label };
  });
  return { ...page, items };
}

/**
 * A page from the service, or in the desktop shell, when the service cannot
 * be reached, the full copy's page with the queue laid over it, so a write
 * queued while the service is away shows at once. Without a full copy the
 * service's failure stands.
 */
function todoPageOrLocal<T>(
  desktop: boolean,
  account: string,
  remote: () => Promise<TodoPage<T>>,
  local: (lists: Awaited<ReturnType<typeof localLists>>) => TodoPage<T>,
): Promise<TodoPage<T>> {
  return serviceOrLocal(remote, async () => {
    if (!desktop) return null;
    const lists = await localLists(account).catch(() => null);
    return lists ? local(lists) : null;
  });
}

const nextByTotal = <T,>(pages: TodoPage<T>[]) => {
  const loaded = pages.reduce((n, p) => n + p.items.length, 0);
  const total = pages.length > 0 ? pages[pages.length - 1].total : 0;
  return loaded < total ? loaded : undefined;
};

export function useOpenTodos(mode: TodoSourceMode, enabled = true) {
  const { account, offline, desktop } = mode;
  return useInfiniteQuery({
    queryKey: ['todos', 'center', 'open', '', '', offline, desktop],
    enabled,
    initialPageParam: 0,
    queryFn: async ({ pageParam }): Promise<TodoPage<TodoListItem>> => {
      if (desktop && offline) return localTodoPage((await localLists(account)).todos, false, OPEN_TODOS_PAGE_SIZE, pageParam);
      return todoPageOrLocal(desktop, account, async () => {
        const page = await fetchOpenTodos(pageParam);
        return desktop ? withQueueStates(account, page, 'todo') : page;
      }, (lists) => localTodoPage(lists.todos, false, OPEN_TODOS_PAGE_SIZE, pageParam));
    },
    getNextPageParam: (_last, pages) => nextByTotal(pages),
  });
}

/** First page of 5, later pages of 100. */
const completedLimit = (offset: number) => (offset === 0 ? 5 : 100);

export function useCompletedTodos(mode: TodoSourceMode, enabled = true) {
  const { account, offline, desktop } = mode;
  return useInfiniteQuery({
    queryKey: ['todos', 'center', 'completed', '', '', offline, desktop],
    enabled,
    initialPageParam: 0,
    queryFn: async ({ pageParam }): Promise<TodoPage<TodoListItem>> => {
      const limit = completedLimit(pageParam);
      if (desktop && offline) return localTodoPage((await localLists(account)).todos, true, limit, pageParam);
      return todoPageOrLocal(desktop, account, async () => {
        const page = await fetchCompletedTodos(limit, pageParam);
        return desktop ? withQueueStates(account, page, 'todo') : page;
      }, (lists) => localTodoPage(lists.todos, true, limit, pageParam));
    },
    getNextPageParam: (_last, pages) => nextByTotal(pages),
  });
}

export function useTodoHistory(mode: TodoSourceMode, enabled = true) {
  const { account, offline, desktop } = mode;
  return useInfiniteQuery({
    queryKey: ['todo-history', offline, desktop, '', ''],
    enabled,
    initialPageParam: 0,
    queryFn: async ({ pageParam }): Promise<TodoPage<OccurrenceListItem>> => {
      const limit = completedLimit(pageParam);
      if (desktop && offline) return localHistoryPage((await localLists(account)).occurrences, limit, pageParam);
      return todoPageOrLocal(desktop, account, async () => {
        const page = await fetchTodoHistory(limit, pageParam);
        return desktop ? withQueueStates(account, page, 'occurrence') : page;
      }, (lists) => localHistoryPage(lists.occurrences, limit, pageParam));
    },
    getNextPageParam: (_last, pages) => nextByTotal(pages),
  });
}

export function rowsOf<T>(data: InfiniteData<TodoPage<T>> | undefined): T[] {
  return data ? data.pages.flatMap((p) => p.items) : [];
}

export function totalOf<T>(data: InfiniteData<TodoPage<T>> | undefined): number {
  return data && data.pages.length > 0 ? data.pages[data.pages.length - 1].total : 0;
}

/** What a write names: the todo (or period) and the revision it was seen at. */
export interface TodoWriteTarget {
  noteId: string;
  blockKey: string;
  baseRev: number;
  /** The todo's text without memo tag, or the period's text as received. */
  targetText: string | null;
}

export type TodoWriteOutcome =
  | { status: 'done'; published: boolean; response: TodoMutationResponse | null }
  | { status: 'queued'; conflict: boolean; message: string };

/** The direct call of a payload (browser and Android shells, and nothing queued). */
function directCall(target: TodoWriteTarget, payload: TodoCommandPayload): Promise<TodoMutationResponse> {
  const t = { noteId: target.noteId, blockKey: target.blockKey, expectedSourceRev: target.baseRev };
  switch (payload.kind) {
    case 'toggle':
      return setTodoDone(t, payload.done, payload.completionDate);
    case 'schedule':
      return scheduleTodo(
        t,
        {
          due_date: payload.dueDate,
          due_time: payload.dueTime,
          recurrence_frequency: payload.recurrenceFrequency as never,
          recurrence_interval: payload.recurrenceInterval,
          recurrence_weekday: payload.recurrenceWeekday,
          recurrence_day_of_month: payload.recurrenceDayOfMonth,
        },
        payload.memo ?? '',
      );
    case 'pin':
      return pinTodo(t, payload.pinned);
    case 'delete':
      return deleteTodo(t);
    case 'reopen':
      return reopenOccurrence(payload.occurrenceId, { expectedSourceRev: target.baseRev });
  }
}

/**
 * One todo write by the path of the shell: queued in the desktop shell (sent
 * at once when online), else sent directly and its note handed to the offline
 * store. Raises the service's error of a direct write (a 409 among them).
 */
export async function runTodoWrite(
  mode: TodoSourceMode,
  client: QueryClient,
  target: TodoWriteTarget,
  payload: TodoCommandPayload,
): Promise<TodoWriteOutcome> {
  const { account, offline, desktop } = mode;
  return client
    .getMutationCache()
    .build(client, {
      mutationKey: [...TODO_NOTE_WRITE_KEY],
      mutationFn: async (): Promise<TodoWriteOutcome> => {
        if (desktop) {
          const result = await todoReplay().enqueueTodoCommand(
            account,
            { noteId: target.noteId, blockKey: target.blockKey, baseRev: target.baseRev, payload, targetText: target.targetText },
            !offline,
            accountScopeCheck(account, client),
          );
          if (result.status === 'synced') return { status: 'done', published: true, response: result.response };
          return { status: 'queued', conflict: result.status === 'conflict', message: result.message };
        }
        const { response, published } = await directTodoWrite(account, () => directCall(target, payload), (a, n) => cacheNoteAndPublish(a, n, client));
        return { status: 'done', published, response };
      },
    })
    .execute(undefined);
}

/** Creates a todo through the quick add's todo-source note, publishing it to the offline store. */
export async function runTodoCreate(
  account: string,
  client: QueryClient,
  request: Parameters<typeof createTodoSource>[0],
): Promise<boolean> {
  return client
    .getMutationCache()
    .build(client, {
      mutationKey: [...TODO_NOTE_WRITE_KEY],
      mutationFn: async () => {
        const note = await createTodoSource(request);
        return cacheNoteAndPublish(account, note, client).catch(() => false);
      },
    })
    .execute(undefined);
}

const AFTER_WRITE = [['todos'], ['todo-history'], ['calendar'], ['notes'], ['search'], ['recent'], ['board']];

/** After a successful or queued write of the centre. */
export function refreshAfterTodoWrite(client: QueryClient, account: string): Promise<unknown> {
  return Promise.all([...AFTER_WRITE, todoCommandsKey(account)].map((queryKey) => client.invalidateQueries({ queryKey: [...queryKey] })));
}

/** After a write refused because the note moved on (409). */
export function refreshAfterStaleWrite(client: QueryClient, extra: readonly string[] = []): Promise<unknown> {
  return Promise.all([['todos'], ...extra.map((k) => [k])].map((queryKey) => client.invalidateQueries({ queryKey })));
}

export const isStaleWrite = (error: unknown) => error instanceof ApiError && error.status === 409;

/** The target text of a todo: its text without memo tag. */
export const todoTargetText = (todo: Pick<TodoListItem, 'text'>) => memoDisplayText(todo.text);
