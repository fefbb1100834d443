import 'fake-indexeddb/auto';
import Dexie, { type Table } from 'dexie';
import { beforeEach, describe, expect, it } from 'vitest';
import type { TodoCommandRecord } from './commands';
import { TodoCommandStore, type NewTodoCommand } from './commandStore';

class Db extends Dexie {
  todoCommands!: Table<any, string>;
  constructor() {
    super(`todo-commands-${Math.random()}`);
    this.version(2).stores({ todoCommands: 'id, userId, noteId, status, createdAt' });
  }
}

const T0 = Date.parse('2026-01-05T10:00:00.000Z');
let now: number;
let ids: number;
let db: Db;
let store: TodoCommandStore;

beforeEach(() => {
  now = T0;
  ids = 0;
  db = new Db();
  store = new TodoCommandStore(db, () => now, () => `op-${++ids}`);
});

const toggle = (noteId = 'n1', fields: Partial<NewTodoCommand> = {}): NewTodoCommand => ({
  noteId,
  blockKey: 'k1',
  baseRev: 7,
  payload: { kind: 'toggle', done: true, completionDate: '2026-01-05' },
  ...fields,
});

describe('enqueue', () => {
  it('makes a pending record keyed by account and operation id', async () => {
    const record = await store.enqueue('acc', toggle('n1', { targetText: '买菜' }));
    expect(record).toEqual<TodoCommandRecord>({
      id: 'acc:todo:op-1',
      operationId: 'op-1',
      userId: 'acc',
      noteId: 'n1',
      blockKey: 'k1',
      baseRev: 7,
      payload: { kind: 'toggle', done: true, completionDate: '2026-01-05' },
      targetText: '买菜',
      status: 'pending',
      createdAt: '2026-01-05T10:00:00.000Z',
      updatedAt: '2026-01-05T10:00:00.000Z',
      attemptedAt: null,
      lastError: null,
      lastStatus: null,
    });
  });

  it('gives two commands of one note in the same millisecond creation times 1 ms apart', async () => {
    const a = await store.enqueue('acc', toggle());
    const b = await store.enqueue('acc', toggle());
    const other = await store.enqueue('acc', toggle('n2'));
    const elsewhere = await store.enqueue('other-acc', toggle());
    expect([a.createdAt, b.createdAt]).toEqual(['2026-01-05T10:00:00.000Z', '2026-01-05T10:00:00.001Z']);
    expect(other.createdAt).toBe('2026-01-05T10:00:00.000Z');
    expect(elsewhere.createdAt).toBe('2026-01-05T10:00:00.000Z');
  });
});

describe('claims and conditional changes', () => {
  it('claims only a pending command of the account, once', async () => {
    const record = await store.enqueue('acc', toggle());
    expect(await store.claim('other', record.id)).toBeNull();
    now += 5;
    const claimed = await store.claim('acc', record.id);
    expect(claimed).toMatchObject({ status: 'sending', attemptedAt: '2026-01-05T10:00:00.005Z', updatedAt: '2026-01-05T10:00:00.005Z' });
    expect(await store.claim('acc', record.id)).toBeNull();
  });

  it('keeps the first attempt time and clears the last error on a new claim', async () => {
    const record = await store.enqueue('acc', toggle());
    const first = (await store.claim('acc', record.id))!;
    await store.release(first, '网络中断');
    now += 1000;
    const second = (await store.claim('acc', record.id))!;
    expect(second).toMatchObject({ attemptedAt: first.attemptedAt, lastError: null });
  });

  it.each<[string, (s: TodoCommandStore, c: TodoCommandRecord) => Promise<boolean>, Partial<TodoCommandRecord> | null]>([
    ['release', (s, c) => s.release(c, '服务器错误'), { status: 'pending', lastError: '服务器错误', lastStatus: null }],
    ['conflict', (s, c) => s.conflict(c, '笔记版本已变化，请刷新后重试。', 409), { status: 'conflict', lastError: '笔记版本已变化，请刷新后重试。', lastStatus: 409 }],
    ['complete', (s, c) => s.complete(c, 8), null],
  ])('%s applies to the claimed copy, and is dropped once the record changed', async (_name, change, after) => {
    const record = await store.enqueue('acc', toggle());
    const claimed = (await store.claim('acc', record.id))!;
    // Same millisecond as the claim: the version stamp must still move on.
    expect(await change(store, claimed)).toBe(true);
    const stored = await store.get(record.id);
    if (after) expect(stored).toMatchObject(after);
    else expect(stored).toBeUndefined();
    if (after) {
      expect(stored!.updatedAt > claimed.updatedAt).toBe(true);
      // The claimed copy is stale now: a second change through it is dropped.
      expect(await store.release(claimed, 'late')).toBe(false);
      expect(await store.conflict(claimed, 'late', 409)).toBe(false);
      expect(await store.complete(claimed, 9)).toBe(false);
      expect(await store.get(record.id)).toEqual(stored);
    }
  });

  it('counts a completion of a record already gone as done', async () => {
    const record = await store.enqueue('acc', toggle());
    const claimed = (await store.claim('acc', record.id))!;
    expect(await store.discard('acc', record.id)).toBe(false); // sending: not discarded
    await db.todoCommands.delete(record.id); // sent and completed by another page
    expect(await store.complete(claimed, 8)).toBe(true);
    expect(await store.get(record.id)).toBeUndefined();
  });
});

describe('revisions of untried commands', () => {
  it('moves the note\'s later never-tried pending commands to the confirmed revision', async () => {
    const first = await store.enqueue('acc', toggle());
    const tried = await store.enqueue('acc', toggle('n1', { payload: { kind: 'pin', pinned: true } }));
    const untried = await store.enqueue('acc', toggle('n1', { payload: { kind: 'delete' } }));
    const otherNote = await store.enqueue('acc', toggle('n2'));
    const triedClaim = (await store.claim('acc', tried.id))!;
    await store.release(triedClaim, null);
    const claimed = (await store.claim('acc', first.id))!;
    expect(await store.complete(claimed, 8)).toBe(true);
    expect((await store.get(tried.id))!.baseRev).toBe(7);
    expect((await store.get(untried.id))!.baseRev).toBe(8);
    expect((await store.get(otherNote.id))!.baseRev).toBe(7);
  });

  it('rebases untried commands after a draft of the note synced', async () => {
    const untried = await store.enqueue('acc', toggle());
    const conflict = await store.enqueue('acc', toggle());
    const claimed = (await store.claim('acc', conflict.id))!;
    await store.conflict(claimed, 'x', 409);
    const foreign = await store.enqueue('other', toggle());
    now += 10;
    await store.rebaseUntried('acc', 'n1', 12);
    expect(await store.get(untried.id)).toMatchObject({ baseRev: 12, updatedAt: '2026-01-05T10:00:00.010Z' });
    expect((await store.get(conflict.id))!.baseRev).toBe(7);
    expect((await store.get(foreign.id))!.baseRev).toBe(7);
  });
});

describe('listing', () => {
  it('lists by creation and takes back a send left for more than 60 seconds', async () => {
    const a = await store.enqueue('acc', toggle('n2'));
    now += 1;
    const b = await store.enqueue('acc', toggle('n1'));
    const claimedA = (await store.claim('acc', a.id))!;
    const claimedB = (await store.claim('acc', b.id))!;
    now = Date.parse(claimedA.updatedAt) + 60_000;
    expect((await store.list('acc')).map((c) => c.status)).toEqual(['sending', 'sending']);
    now += 1;
    const listed = await store.list('acc');
    expect(listed.map((c) => [c.id, c.status])).toEqual([
      [a.id, 'pending'],
      [b.id, 'sending'],
    ]);
    // The interrupted send cannot finish over the taken-back record.
    expect(await store.complete(claimedA, 8)).toBe(false);
    expect(await store.complete(claimedB, 8)).toBe(true);
    expect(await store.count('acc')).toBe(1);
  });

  it('discards pending and refused commands of the account only', async () => {
    const pending = await store.enqueue('acc', toggle());
    expect(await store.discard('other', pending.id)).toBe(false);
    expect(await store.discard('acc', pending.id)).toBe(true);
    expect(await store.count('acc')).toBe(0);
  });
});

describe('repairing a reviewed conflict', () => {
  const STALE = '笔记版本已变化，请刷新后重试。';
  async function refused(noteId = 'n1', error = STALE, status = 409) {
    const record = await store.enqueue('acc', toggle(noteId));
    const claimed = (await store.claim('acc', record.id))!;
    await store.conflict(claimed, error, status);
    return (await store.get(record.id))!;
  }
  const seen = (c: TodoCommandRecord) => ({ id: c.id, operationId: c.operationId, updatedAt: c.updatedAt });

  it('retries on the latest revision with a new operation id, keeping the id', async () => {
    const conflict = await refused();
    now += 3;
    const retried = await store.retryConflict('acc', seen(conflict), 9);
    expect(retried).toMatchObject({
      id: conflict.id,
      operationId: 'op-2',
      baseRev: 9,
      status: 'pending',
      attemptedAt: null,
      lastError: null,
      lastStatus: null,
      updatedAt: '2026-01-05T10:00:00.003Z',
    });
    expect(await store.get(conflict.id)).toEqual(retried);
  });

  it('resolves as applied: the record goes and later untried commands take the revision', async () => {
    const conflict = await refused();
    const later = await store.enqueue('acc', toggle('n1', { payload: { kind: 'pin', pinned: true } }));
    expect(await store.resolveConflictAsApplied('acc', seen(conflict), 9)).toBe(true);
    expect(await store.get(conflict.id)).toBeUndefined();
    expect((await store.get(later.id))!.baseRev).toBe(9);
  });

  it.each<[string, number]>([
    ['another account', 9],
    ['a stale updatedAt', 9],
    ['a revision not above the base', 7],
    ['a revision that is not whole', 8.5],
    ['an earlier command of the note', 9],
  ])('refuses with %s', async (name, rev) => {
    let conflict: TodoCommandRecord;
    if (name === 'an earlier command of the note') {
      await store.enqueue('acc', toggle('n1'));
      now += 1;
      conflict = await refused();
    } else {
      conflict = await refused();
    }
    const expected = name === 'a stale updatedAt' ? { ...seen(conflict), updatedAt: 'old' } : seen(conflict);
    const account = name === 'another account' ? 'other' : 'acc';
    expect(await store.retryConflict(account, expected, rev)).toBeNull();
    expect(await store.resolveConflictAsApplied(account, expected, rev)).toBe(false);
    expect(await store.get(conflict.id)).toEqual(conflict);
  });

  it.each([
    ['a 409 without the version text', '冲突', 409],
    ['a 404', STALE, 404],
  ])('never rebases %s', async (_name, error, status) => {
    const conflict = await refused('n1', error, status);
    expect(await store.retryConflict('acc', seen(conflict), 9)).toBeNull();
    expect(await store.resolveConflictAsApplied('acc', seen(conflict), 9)).toBe(false);
  });
});
