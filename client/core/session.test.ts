import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryObserver, type QueryClient } from '@tanstack/react-query';
import { installOfflineDb, openOfflineDb, openedOfflineDb } from './offlineDb';
import { installFirstScreenDrawn } from './firstScreen';
import { wipeAccountData } from './wipe';
import { OfflineDatabase } from './offlineDatabase';
import { RequestGate } from './requestGate';
import { apiRequest, installRequestGate, installServiceOrigin } from './api';
import { installServiceReachability, ServiceReachability } from './reachability';
import { createQueryClient } from './queryClient';
import {
  SESSION_KEY,
  TODO_NOTE_WRITE_KEY,
  ClientSession,
  accountScopeCheck,
  onSessionAccountChange,
  onSessionReset,
  installAppSession,
  readLocalUser,
  readSession,
  registerSignOutParticipant,
  sessionState,
  signIn,
  signOut,
  startSessionRuntime,
  type ConfirmationRequest,
  type SessionUser,
} from './session';
import { installShellKind } from './platform/shellKind';

// --- a small fake of the note service's auth endpoints ----------------------

type Handler = (init: RequestInit) => Response | Promise<Response>;
let routes: Record<string, Handler>;
let calls: Array<{ key: string; body: unknown }>;

function route(method: string, path: string, handler: Handler) {
  routes[`${method} ${path}`] = handler;
}

const json = (value: unknown, status = 200) => Response.json(value, { status });
const user = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  username: `user-${id}`,
  email: `${id}@example.test`,
  editor_preferences: {},
  session_preferences: { web: 2 },
  ...extra,
});

let db: OfflineDatabase;
let client: QueryClient;
let dbCounter = 0;
let stopRuntime: () => void;
const events = new EventTarget();

beforeEach(() => {
  dbCounter += 1;
  db = new OfflineDatabase(`session-test-${dbCounter}-${Math.random()}`);
  installOfflineDb(db);
  client = createQueryClient();
  installAppSession(new ClientSession({}, { online: true }));
  installShellKind('browser');
  installServiceOrigin('');
  installRequestGate(new RequestGate({ minIntervalMs: 0 }));
  routes = {};
  calls = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const key = `${init.method ?? 'GET'} ${url}`;
      calls.push({ key, body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined });
      const handler = routes[key];
      if (!handler) throw new TypeError('Failed to fetch');
      return handler(init);
    }),
  );
  installServiceReachability(new ServiceReachability());
  stopRuntime = startSessionRuntime(client, { events: events as unknown as Window });
});

afterEach(() => {
  stopRuntime();
  vi.unstubAllGlobals();
  client.clear();
  installShellKind(null);
});

async function seedAccount(accountId: string, drafts = 1, commands = 1) {
  await db.notes.put({
    cacheId: `${accountId}:n1`,
    userId: accountId,
    syncGeneration: 'local',
    id: 'n1',
    title: 't',
    body_md: '',
    note_date: '2026-01-05',
    pinned: false,
    rev: 1,
    created_at: '2026-01-01T00:00:00Z',
    updated_at: '2026-01-01T00:00:00Z',
  });
  const queueRow = (table: 'drafts' | 'todoCommands', i: number) => ({
    id: `${accountId}:${table === 'drafts' ? 'draft' : 'todo'}:${i}`,
    userId: accountId,
    noteId: 'n1',
    status: 'pending',
    createdAt: '2026-01-05T00:00:00Z',
    updatedAt: '2026-01-05T00:00:00Z',
  });
  for (let i = 0; i < drafts; i += 1) await db.drafts.put(queueRow('drafts', i));
  for (let i = 0; i < commands; i += 1) await db.todoCommands.put(queueRow('todoCommands', i));
}

async function accountRows(accountId: string) {
  return {
    notes: await db.notes.where('userId').equals(accountId).count(),
    drafts: await db.drafts.where('userId').equals(accountId).count(),
    todoCommands: await db.todoCommands.where('userId').equals(accountId).count(),
  };
}

const localCopyId = async () => (await db.users.get('lastKnownUser'))?.user.id;

describe('reading the session', () => {
  it('normalises the record and keeps it as the local copy', async () => {
    route('GET', '/api/auth/me', () => json(user('a')));
    const session = await readSession();
    expect(session).toMatchObject({ id: 'a', session_preferences: { web: 14, mobile_app: 365, desktop_app: 365 } });
    expect(session?.editor_preferences.body.font_size).toBe(20);
    expect(session?.offline_only).toBeUndefined();
    expect(await localCopyId()).toBe('a');
  });

  it("wipes the previous account's data when another account answers", async () => {
    await seedAccount('a', 2, 1);
    await db.users.put({ id: 'lastKnownUser', user: user('a') });
    await seedAccount('b', 1, 0);
    route('GET', '/api/auth/me', () => json(user('b')));
    await readSession();
    expect(await accountRows('a')).toEqual({ notes: 0, drafts: 0, todoCommands: 0 });
    expect(await accountRows('b')).toEqual({ notes: 1, drafts: 1, todoCommands: 0 });
    expect(await localCopyId()).toBe('b');
  });

  it('is null on 401, and the last account keeps its data', async () => {
    await seedAccount('a');
    await db.users.put({ id: 'lastKnownUser', user: user('a') });
    route('GET', '/api/auth/me', () => json({ detail: '未登录' }, 401));
    expect(await readSession()).toBeNull();
    expect(await accountRows('a')).toEqual({ notes: 1, drafts: 1, todoCommands: 1 });
  });

  it.each([
    ['no connection', undefined],
    ['a 502', () => new Response('<html>bad gateway</html>', { status: 502, statusText: 'Bad Gateway' })],
  ])('starts offline from the local copy on %s', async (_what, handler) => {
    await db.users.put({ id: 'lastKnownUser', user: user('a', { session_preferences: { web: 30 } }) });
    if (handler) route('GET', '/api/auth/me', handler);
    const session = await readSession();
    expect(session).toMatchObject({ id: 'a', offline_only: true, session_preferences: { web: 30 } });
  });

  it('fails without a local copy, and on a refusal that is not transient', async () => {
    await expect(readSession()).rejects.toThrow('Failed to fetch');
    await db.users.put({ id: 'lastKnownUser', user: user('a') });
    route('GET', '/api/auth/me', () => json({ detail: '禁止访问' }, 403));
    await expect(readSession()).rejects.toMatchObject({ status: 403, message: '禁止访问' });
  });
});

describe('reading the session before the local database is opened', () => {
  const DATABASE = 'mellora-offline';
  const exists = async () => (await indexedDB.databases()).some((d) => d.name === DATABASE);
  const storedCopy = async () => (await (await openOfflineDb()).users.get('lastKnownUser'))?.user;

  beforeEach(async () => {
    installOfflineDb(null);
    installFirstScreenDrawn(false);
    await new Promise((resolve) => {
      const request = indexedDB.deleteDatabase(DATABASE);
      request.onsuccess = request.onerror = request.onblocked = resolve;
    });
  });
  afterEach(() => {
    openedOfflineDb()?.close();
    installOfflineDb(null);
    installFirstScreenDrawn(false);
  });

  it('answers without the database, and stores the local copy once the first screen is drawn', async () => {
    route('GET', '/api/auth/me', () => json(user('a')));
    expect(await readSession()).toMatchObject({ id: 'a' });
    expect(openedOfflineDb()).toBeNull();
    expect(await exists()).toBe(false);
    expect((await readLocalUser())?.id).toBe('a');
    installFirstScreenDrawn(true);
    await vi.waitFor(async () => expect((await storedCopy())?.id).toBe('a'));
  });

  it('reads an unchanged local copy without opening the database', async () => {
    await (await openOfflineDb()).users.put({ id: 'lastKnownUser', user: (await normalizedUser('a')) });
    openedOfflineDb()!.close();
    installOfflineDb(null);
    route('GET', '/api/auth/me', () => json(user('a')));
    expect(await readSession()).toMatchObject({ id: 'a' });
    expect(openedOfflineDb()).toBeNull();
    route('GET', '/api/auth/me', () => json(user('a', { username: 'renamed' })));
    expect(await readSession()).toMatchObject({ username: 'renamed' });
    expect((await readLocalUser())?.username).toBe('renamed');
  });

  it('drops a copy waiting to be stored when its account is wiped', async () => {
    route('GET', '/api/auth/me', () => json(user('a')));
    await readSession();
    await wipeAccountData('a');
    expect(await readLocalUser()).toBeNull();
    installFirstScreenDrawn(true);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(await storedCopy()).toBeUndefined();
  });
});

/** The record as the session stores it. */
async function normalizedUser(id: string) {
  route('GET', '/api/auth/me', () => json(user(id)));
  const { offline_only: _dropped, ...stored } = (await readSession())!;
  return stored;
}

describe('sign-in', () => {
  it('sends the device, wipes the previous account, clears the cache and sets the session', async () => {
    await seedAccount('a');
    await db.users.put({ id: 'lastKnownUser', user: user('a') });
    route('POST', '/api/auth/login', () => json(user('b')));
    client.setQueryData(['notes', 'day', '2026-01-05'], [{ id: 'n1' }]);
    const reasons: string[] = [];
    onSessionReset((reason) => reasons.push(reason));

    await signIn('b@example.test', 'correct horse battery', client);

    expect(calls[0].body).toEqual({
      email: 'b@example.test',
      password: 'correct horse battery',
      device_label: expect.any(String),
      client_platform: 'web',
    });
    expect(await accountRows('a')).toEqual({ notes: 0, drafts: 0, todoCommands: 0 });
    expect(await localCopyId()).toBe('b');
    expect(client.getQueryData(['notes', 'day', '2026-01-05'])).toBeUndefined();
    expect(client.getQueryData<SessionUser>(SESSION_KEY)?.id).toBe('b');
    expect(sessionState().accountId).toBe('b');
    expect(reasons).toEqual(['signed-in']);
  });

  it('sends the desktop device kind from the desktop host', async () => {
    installShellKind('desktop');
    route('POST', '/api/auth/login', () => json(user('a')));
    await signIn('a@example.test', 'pw', client);
    expect((calls[0].body as Record<string, unknown>).client_platform).toBe('desktop_app');
  });

  it('changes nothing local when the service refuses', async () => {
    await seedAccount('a');
    await db.users.put({ id: 'lastKnownUser', user: user('a') });
    route('POST', '/api/auth/login', () => json({ detail: '邮箱或密码不正确。' }, 400));
    client.setQueryData(SESSION_KEY, null);
    await expect(signIn('b@example.test', 'x', client)).rejects.toMatchObject({ message: '邮箱或密码不正确。' });
    expect(await accountRows('a')).toEqual({ notes: 1, drafts: 1, todoCommands: 1 });
    expect(await localCopyId()).toBe('a');
    expect(client.getQueryData(SESSION_KEY)).toBeNull();
  });
});

describe('sign-out', () => {
  async function signedIn(accountId: string) {
    const record = user(accountId);
    await db.users.put({ id: 'lastKnownUser', user: record });
    route('GET', '/api/auth/me', () => json(record));
    await client.fetchQuery({ queryKey: SESSION_KEY, queryFn: readSession });
  }

  it('asks with the unsynced count, waits for todo work, then wipes and clears', async () => {
    await signedIn('a');
    await seedAccount('a', 3, 2);
    await seedAccount('other', 1, 1);
    const order: string[] = [];
    registerSignOutParticipant({
      beginSignOut: async (id) => {
        order.push(`begin ${id}`);
        expect(accountScopeCheck('a', client)()).toBe(false);
      },
    });
    route('POST', '/api/auth/logout', () => {
      order.push('logout');
      return new Response(null, { status: 204 });
    });
    const asked: ConfirmationRequest[] = [];
    const epochBefore = sessionState().epoch;
    const scope = accountScopeCheck('a', client);
    expect(scope()).toBe(true);

    const result = await signOut(async (request) => {
      asked.push(request);
      return true;
    }, client);

    expect(result).toEqual({ status: 'signed-out' });
    expect(asked).toEqual([
      {
        title: '退出并清除本地数据？',
        message:
          '此设备上有 5 条未同步内容，包括笔记草稿和待办操作。退出会清除本设备的离线缓存及队列，未同步内容无法恢复。',
        confirmLabel: '退出并清除',
        tone: 'danger',
      },
    ]);
    expect(order).toEqual(['begin a', 'logout']);
    expect(await accountRows('a')).toEqual({ notes: 0, drafts: 0, todoCommands: 0 });
    expect(await accountRows('other')).toEqual({ notes: 1, drafts: 1, todoCommands: 1 });
    expect(await localCopyId()).toBeUndefined();
    expect(client.getQueryData(SESSION_KEY)).toBeUndefined();
    expect(sessionState()).toMatchObject({ signingOut: false, signingOutAccount: null, signOutAcknowledged: false });
    expect(sessionState().epoch).toBeGreaterThan(epochBefore);
    expect(scope()).toBe(false);
  });

  it('says there is nothing unsynced when the queues are empty', async () => {
    await signedIn('a');
    route('POST', '/api/auth/logout', () => json({ ok: true }));
    let message = '';
    await signOut(async (request) => {
      message = request.message;
      return true;
    }, client);
    expect(message).toBe('退出会清除此设备上该账户的离线笔记缓存。');
  });

  it('changes nothing when cancelled', async () => {
    await signedIn('a');
    await seedAccount('a');
    const epoch = sessionState().epoch;
    expect(await signOut(async () => false, client)).toEqual({ status: 'cancelled' });
    expect(calls.some((call) => call.key === 'POST /api/auth/logout')).toBe(false);
    expect(await accountRows('a')).toEqual({ notes: 1, drafts: 1, todoCommands: 1 });
    expect(sessionState().epoch).toBe(epoch);
  });

  it('keeps everything and lifts the mark when the service cannot be reached', async () => {
    await signedIn('a');
    await seedAccount('a');
    const lifted: string[] = [];
    registerSignOutParticipant({ abortSignOut: (id) => lifted.push(id) });
    // No logout route: the fake answers with a network failure.
    const result = await signOut(async () => true, client);
    expect(result).toEqual({ status: 'failed', message: '请求暂时失败，请检查连接后重试。' });
    expect(lifted).toEqual(['a']);
    expect(await accountRows('a')).toEqual({ notes: 1, drafts: 1, todoCommands: 1 });
    expect(client.getQueryData<SessionUser>(SESSION_KEY)?.id).toBe('a');
    expect(sessionState()).toMatchObject({ signingOut: false, signingOutAccount: null });
    expect(accountScopeCheck('a', client)()).toBe(true);
  });

  it('waits for a todo-note write in flight before telling the service', async () => {
    await signedIn('a');
    route('POST', '/api/auth/logout', () => new Response(null, { status: 204 }));
    let finishWrite!: () => void;
    const write = client
      .getMutationCache()
      .build(client, {
        mutationKey: TODO_NOTE_WRITE_KEY,
        mutationFn: () => new Promise<void>((resolve) => (finishWrite = resolve)),
      })
      .execute(undefined);
    await vi.waitFor(() => expect(client.isMutating({ mutationKey: TODO_NOTE_WRITE_KEY })).toBe(1));

    const done = signOut(async () => true, client);
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(calls.some((call) => call.key === 'POST /api/auth/logout')).toBe(false);
    finishWrite();
    await write;
    await expect(done).resolves.toEqual({ status: 'signed-out' });
    expect(calls.some((call) => call.key === 'POST /api/auth/logout')).toBe(true);
  });
});

describe('account changes and the online flag', () => {
  it('raises the epoch on a change of account and reports it', async () => {
    const seen: Array<[string | null, boolean]> = [];
    onSessionAccountChange((info) => seen.push([info.accountId, info.offlineOnly]));
    const epoch = sessionState().epoch;
    client.setQueryData(SESSION_KEY, user('a'));
    const scopeA = accountScopeCheck('a', client);
    client.setQueryData(SESSION_KEY, { ...user('a'), username: 'renamed' });
    expect(scopeA()).toBe(true);
    client.setQueryData(['notes', 'day', '2026-01-05'], [{ id: 'of-a' }]);
    client.setQueryData(SESSION_KEY, user('b'));
    expect(scopeA()).toBe(false);
    expect(client.getQueryData(['notes', 'day', '2026-01-05'])).toBeUndefined();
    expect(sessionState().epoch).toBe(epoch + 2);
    expect(seen).toEqual([
      ['a', false],
      ['b', false],
    ]);
  });

  it('re-reads the session when the platform comes online, ending offline_only', async () => {
    await db.users.put({ id: 'lastKnownUser', user: user('a') });
    // An observer keeps the query active, as the session gate does.
    const observer = new QueryObserver(client, { queryKey: SESSION_KEY, queryFn: readSession, retry: false });
    const stop = observer.subscribe(() => {});
    await vi.waitFor(() => expect(sessionState()).toMatchObject({ accountId: 'a', offlineOnly: true }));
    const seen: boolean[] = [];
    onSessionAccountChange((info) => seen.push(info.offlineOnly));

    events.dispatchEvent(new Event('offline'));
    expect(sessionState().online).toBe(false);

    route('GET', '/api/auth/me', () => json(user('a')));
    events.dispatchEvent(new Event('online'));
    await vi.waitFor(() => expect(sessionState().offlineOnly).toBe(false));
    expect(sessionState()).toMatchObject({ online: true, accountId: 'a' });
    expect(seen).toEqual([false]);
    stop();
  });

  it('asks the service again on focus while restored from the local copy, and only then', async () => {
    await db.users.put({ id: 'lastKnownUser', user: user('a') });
    const observer = new QueryObserver(client, { queryKey: SESSION_KEY, queryFn: readSession, retry: false });
    const stop = observer.subscribe(() => {});
    await vi.waitFor(() => expect(sessionState()).toMatchObject({ accountId: 'a', offlineOnly: true }));
    const reads = () => calls.filter((c) => c.key === 'GET /api/auth/me').length;

    // Still down: the session stays the local copy.
    const before = reads();
    events.dispatchEvent(new Event('focus'));
    await vi.waitFor(() => expect(reads()).toBe(before + 1));
    await vi.waitFor(() => expect(client.isFetching({ queryKey: SESSION_KEY })).toBe(0));
    expect(sessionState().offlineOnly).toBe(true);

    // The service is back: the next focus ends offline_only, later ones read nothing.
    route('GET', '/api/auth/me', () => json(user('a')));
    events.dispatchEvent(new Event('focus'));
    await vi.waitFor(() => expect(sessionState().offlineOnly).toBe(false));
    const settled = reads();
    events.dispatchEvent(new Event('focus'));
    await new Promise((r) => setTimeout(r, 20));
    expect(reads()).toBe(settled);
    stop();
  });
  it('reads the session at once when any request finds the service answering again', async () => {
    await db.users.put({ id: 'lastKnownUser', user: user('a') });
    const observer = new QueryObserver(client, { queryKey: SESSION_KEY, queryFn: readSession, retry: false });
    const stop = observer.subscribe(() => {});
    await vi.waitFor(() => expect(sessionState()).toMatchObject({ accountId: 'a', offlineOnly: true }));
    await vi.waitFor(() => expect(client.isFetching({ queryKey: SESSION_KEY })).toBe(0));

    // A list read succeeds: no focus, no timer, no online event needed.
    route('GET', '/api/auth/me', () => json(user('a')));
    route('GET', '/api/notes/recent', () => json([]));
    await apiRequest('/api/notes/recent');
    await vi.waitFor(() => expect(sessionState().offlineOnly).toBe(false));
    stop();
  });
});
