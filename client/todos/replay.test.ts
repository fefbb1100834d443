import 'fake-indexeddb/auto';
import Dexie, { type Table } from 'dexie';
import { beforeEach, describe, expect, it } from 'vitest';
import { ApiError } from '../core/api';
import type { TodoCommandPayload } from './commands';
import { TodoCommandStore } from './commandStore';
import { PAUSED_TEXT, TodoReplay, UNSUPPORTED_TEXT, type TodoReplayEnv } from './replay';
import { FakeTodoService, type FakeOutcome } from './testing/fakeTodoService';

class Db extends Dexie {
  todoCommands!: Table<any, string>;
  constructor() {
    super(`todo-replay-${Math.random()}`);
    this.version(2).stores({ todoCommands: 'id, userId, noteId, status, createdAt' });
  }
}

const A = 'acc';
const toggle: TodoCommandPayload = { kind: 'toggle', done: true, completionDate: '2026-01-05' };
const pin: TodoCommandPayload = { kind: 'pin', pinned: true };
const schedule: TodoCommandPayload = {
  kind: 'schedule',
  dueDate: '2026-01-07',
  dueTime: null,
  recurrenceFrequency: null,
  recurrenceInterval: null,
  recurrenceWeekday: null,
  recurrenceDayOfMonth: null,
};

let now: number;
let store: TodoCommandStore;
let drafts: string[];
let cached: string[];

beforeEach(() => {
  now = Date.parse('2026-01-05T10:00:00Z');
  store = new TodoCommandStore(new Db(), () => now);
  drafts = [];
  cached = [];
});

function replay(service: FakeTodoService, extra: Partial<TodoReplayEnv> = {}): TodoReplay {
  return new TodoReplay({
    store,
    online: () => true,
    draftNoteIds: async () => drafts,
    cacheNote: async (_account, note) => void cached.push(`${note.id}@${note.rev}`),
    capabilities: async () => ({ idempotent_mutations: true }),
    send: service.send,
    ...extra,
  });
}
const run = (r: TodoReplay, excludedNoteIds: string[] = []) => r.sync(A, { accountScope: () => true, excludedNoteIds });
const queue = (noteId: string, payload: TodoCommandPayload, baseRev = 1) => {
  now += 10;
  return store.enqueue(A, { noteId, blockKey: 'k', baseRev, payload });
};

describe('todo replay', () => {
  it('a refusal holds back only its own note', async () => {
    const aToggle = await queue('A', toggle);
    const aPin = await queue('A', pin);
    const aSchedule = await queue('A', schedule);
    const b = await queue('B', toggle);
    const service = new FakeTodoService((c) => (c.id === aPin.id ? { refuse: 409 } : 'apply'));
    const r = replay(service);

    const first = await run(r);
    expect(first).toMatchObject({ synced: 2, conflicts: 1, stopped: false, message: null });
    expect(Object.keys(first.responses).sort()).toEqual([aToggle.operationId, b.operationId].sort());
    expect(await store.get(aPin.id)).toMatchObject({ status: 'conflict', lastStatus: 409, lastError: '笔记版本已变化，请刷新后重试。' });
    // Never tried, so it moved to the revision the toggle produced.
    expect(await store.get(aSchedule.id)).toMatchObject({ status: 'pending', attemptedAt: null, baseRev: 2 });
    expect(cached.sort()).toEqual(['A@2', 'B@2']);

    const bLater = await queue('B', pin, 2);
    const second = await run(r);
    expect(second).toMatchObject({ synced: 1, conflicts: 1 });
    expect(await store.get(bLater.id)).toBeUndefined();
    expect(await store.get(aSchedule.id)).toMatchObject({ status: 'pending' });
    expect(service.applied.map((c) => c.id)).toEqual([aToggle.id, b.id, bLater.id]);
  });

  it('pauses the notes with a draft or open in the editor', async () => {
    await queue('A', toggle);
    await queue('B', toggle);
    drafts = ['A'];
    const service = new FakeTodoService();
    expect(await run(replay(service), ['B'])).toMatchObject({ synced: 0, paused: 2, stopped: false, message: PAUSED_TEXT });
    expect(service.applied).toEqual([]);
  });

  it.each<[string, () => Promise<{ idempotent_mutations: boolean }>]>([
    ['404', async () => Promise.reject(new ApiError(404, 'Not Found'))],
    ['false', async () => ({ idempotent_mutations: false })],
  ])('sends nothing to a service without idempotent writes (%s)', async (_name, capabilities) => {
    await queue('A', toggle);
    const service = new FakeTodoService();
    const r = replay(service, {
      capabilities: async () => {
        try {
          return await capabilities();
        } catch (error) {
          if (error instanceof ApiError && error.status === 404) return { idempotent_mutations: false };
          throw error;
        }
      },
    });
    expect(await run(r)).toMatchObject({ stopped: true, unsupported: true, message: UNSUPPORTED_TEXT });
    expect(service.applied).toEqual([]);
    expect((await store.list(A))[0].status).toBe('pending');
  });

  it('a lost answer is sent again under the same operation id and applied once', async () => {
    const command = await queue('A', toggle);
    let lose = true;
    const service = new FakeTodoService(() => (lose ? 'lose' : 'apply'));
    const r = replay(service);
    expect(await run(r)).toMatchObject({ stopped: true, synced: 0 });
    expect(await store.get(command.id)).toMatchObject({ status: 'pending', lastError: '请求暂时失败，请检查连接后重试。' });
    lose = false;
    expect(await run(r)).toMatchObject({ synced: 1, stopped: false });
    expect(service.applied).toHaveLength(1);
    expect(await store.count(A)).toBe(0);
  });

  it('a command confirmed but not stored in the full copy stays and is resent', async () => {
    const command = await queue('A', toggle);
    let writes = 0;
    const service = new FakeTodoService();
    const r = replay(service, {
      fullCopy: {
        hasBaseline: async () => true,
        writeNote: async () => ++writes > 1,
        incrementalSync: async () => ({ ok: true }),
      },
    });
    expect(await run(r)).toMatchObject({ stopped: true, message: '本地全量缓存尚未更新，待办操作会安全重试。' });
    expect(await store.get(command.id)).toMatchObject({ status: 'pending', lastError: '服务端已确认操作，但本地全量缓存更新失败；将使用相同 operation_id 安全重试。' });
    expect(await run(r)).toMatchObject({ synced: 1 });
    expect(service.applied).toHaveLength(1);
  });

  it('shares one run between concurrent callers and answers at once while the account leaves', async () => {
    await queue('A', toggle);
    const r = replay(new FakeTodoService());
    const [x, y] = [run(r), run(r)];
    expect(x).toBe(y);
    await x;
    r.markAccountLeaving(A);
    expect(await run(r)).toMatchObject({ stopped: true, message: '账户正在退出，待办操作同步已暂停。' });
    r.clearAccountLeaving(A);
  });

  it('stops without writing once the account changed', async () => {
    const command = await queue('A', toggle);
    const service = new FakeTodoService();
    const r = replay(service);
    expect(await r.sync(A, { accountScope: () => false })).toMatchObject({ stopped: true, message: '账户已变化，待办同步已暂停。' });
    expect(await store.get(command.id)).toMatchObject({ status: 'pending', attemptedAt: null });
  });

  it('does not overtake a command that another page took after this run listed it', async () => {
    const first = await queue('A', toggle);
    const second = await queue('A', pin);
    const service = new FakeTodoService();
    const raced = Object.create(store) as TodoCommandStore;
    raced.claim = async (account, id) => {
      // Another page claims the note's first command just before this run does.
      if (id === first.id) await store.claim(account, id);
      return store.claim(account, id);
    };
    const result = await new TodoReplay({
      store: raced,
      online: () => true,
      draftNoteIds: async () => [],
      cacheNote: async () => undefined,
      capabilities: async () => ({ idempotent_mutations: true }),
      send: service.send,
    }).sync(A, { accountScope: () => true });
    expect(result).toMatchObject({ synced: 0, stopped: false });
    expect(service.applied).toEqual([]);
    expect(await store.get(second.id)).toMatchObject({ status: 'pending', attemptedAt: null });
  });

  describe('enqueue', () => {
    const command = { noteId: 'A', blockKey: 'k', baseRev: 1, payload: toggle };
    const scope = () => true;

    it('answers the service\'s note when the command went through at once', async () => {
      const service = new FakeTodoService();
      const result = await replay(service).enqueueTodoCommand(A, command, true, scope);
      expect(result).toEqual({ status: 'synced', response: { note: service.note('A') } });
      expect(await store.count(A)).toBe(0);
    });

    it('only queues while offline', async () => {
      const service = new FakeTodoService();
      const result = await replay(service).enqueueTodoCommand(A, command, false, scope);
      expect(result).toMatchObject({ status: 'pending', message: '待办操作已保存到本地队列，联网后自动同步。' });
      expect(service.applied).toEqual([]);
    });

    it.each<[string, FakeOutcome, string, string]>([
      ['a refusal', { refuse: 409 }, 'conflict', '笔记版本已变化，请刷新后重试。'],
      ['a failure on the service side', 'transient', 'pending', 'Bad Gateway'],
    ])('answers the command after %s', async (_name, outcome, status, message) => {
      const result = await replay(new FakeTodoService(() => outcome)).enqueueTodoCommand(A, command, true, scope);
      expect(result).toMatchObject({ status, message, command: { noteId: 'A', status } });
    });
  });
});
