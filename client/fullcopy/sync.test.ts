import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installShellKind } from '../core/platform/shellKind';
import type { NoteRecord } from '../core/notes';
import type { FullSyncDatabase } from './db';
import { incrementalSync, MAX_PAGES, storedCursor } from './feed';
import { getNote, hasBaseline, listTodos } from './readers';
import { fullSnapshot } from './snapshot';
import { wipeFullCopy } from './wipe';
import { writeNoteToFullCopy } from './writeNote';
import {
  FakeFeed,
  always,
  attachment,
  freshFullCopy,
  knownQuota,
  note,
  occurrence,
  todo,
  tombstone,
  upsert,
} from './testing/setup';

const A = 'acct-a';
let db: FullSyncDatabase;

beforeEach(() => {
  db = freshFullCopy();
});
afterEach(() => {
  installShellKind(null);
});

const ids = async (table: 'notes' | 'todos' | 'occurrences' | 'attachments', account = A) =>
  (await db[table].where('accountId').equals(account).primaryKeys()).map((key) => String(key).slice(account.length + 1)).sort();

async function baseline(snapshot: ConstructorParameters<typeof FakeFeed>[0], pages: ConstructorParameters<typeof FakeFeed>[1] = []) {
  const feed = new FakeFeed(snapshot, pages);
  expect(await fullSnapshot(feed.request, A, always, knownQuota(null))).toEqual({ status: 'ok', cursor: snapshot!.cursor });
  return feed;
}

describe('snapshot then change feed', () => {
  it('builds the baseline from the snapshot, then applies the feed from its cursor', async () => {
    expect(await hasBaseline(A)).toBe(false);
    const feed = await baseline(
      { cursor: 'c0', notes: [note('n1'), note('n2')], todos: [todo('t1', 'n1')], todo_occurrences: [occurrence('o1', 'n1')], attachments: [attachment('f1', 'n2')] },
      [[upsert('note', note('n3'))], [upsert('todo', todo('t2', 'n3'))]],
    );
    expect(await db.syncState.get(A)).toMatchObject({ cursor: 'c0', source: 'snapshot' });
    expect(await ids('notes')).toEqual(['n1', 'n2']);

    const result = await incrementalSync(feed.request, A, always);
    expect(result).toEqual({ status: 'ok', cursor: 'c2', pages: 2, applied: 2 });
    expect(feed.requests.slice(1)).toEqual(['/api/sync/changes?cursor=c0&limit=500', '/api/sync/changes?cursor=c1&limit=500']);
    expect(await ids('notes')).toEqual(['n1', 'n2', 'n3']);
    expect(await ids('todos')).toEqual(['t1', 't2']);
    expect(await db.syncState.get(A)).toMatchObject({ cursor: 'c2', source: 'incremental' });
  });

  it('a snapshot replaces the account’s rows and leaves other accounts alone', async () => {
    await baseline({ cursor: 'c0', notes: [note('old')], todos: [todo('t-old', 'old')] });
    await fullSnapshot(new FakeFeed({ cursor: 'c0', notes: [note('b')] }).request, 'acct-b', always, knownQuota(null));
    await baseline({ cursor: 'c5', notes: [note('new')] });
    expect(await ids('notes')).toEqual(['new']);
    expect(await ids('todos')).toEqual([]);
    expect(await ids('notes', 'acct-b')).toEqual(['b']);
  });

  it('the change feed without a baseline asks for a snapshot first', async () => {
    expect(await incrementalSync(new FakeFeed().request, A, always)).toEqual({
      status: 'error',
      message: '尚未建立全量缓存基线，请先执行一次全量同步。',
      cursor: null,
    });
  });
});

describe('quota check', () => {
  const MB = 1048576;
  it.each([
    { estimate: 10 * MB, quota: null, ok: true },
    { estimate: 'lots', quota: null, ok: true },
    { estimate: undefined, quota: 0, ok: true },
    { estimate: 5 * MB, quota: 5 * MB, ok: true },
    { estimate: 5 * MB + 1, quota: 5 * MB, message: '本地存储空间不足：全量同步约需 6 MB，超出当前可用配额 5 MB。请释放空间后重试。' },
    { estimate: 300 * MB + 1, quota: 200.9 * MB, message: '本地存储空间不足：全量同步约需 301 MB，超出当前可用配额 200 MB。请释放空间后重试。' },
    { estimate: -1, quota: 100, message: '服务端返回的快照体积估算无效，请稍后重试。' },
    { estimate: 'lots', quota: 100, message: '服务端返回的快照体积估算无效，请稍后重试。' },
    { estimate: null, quota: 100, ok: true },
  ])('estimate $estimate, quota $quota', async ({ estimate, quota, ok, message }) => {
    const counts = estimate === undefined ? {} : { estimated_bytes: estimate };
    const feed = new FakeFeed({ cursor: 'c0', counts, notes: [note('n1')] });
    const result = await fullSnapshot(feed.request, A, always, knownQuota(quota));
    if (ok) {
      expect(result.status).toBe('ok');
    } else {
      expect(result).toEqual({ status: 'error', message, cursor: null });
      expect(await hasBaseline(A)).toBe(false);
      expect(await ids('notes')).toEqual([]);
    }
  });

  it('a quota estimator that fails counts as unknown', async () => {
    const feed = new FakeFeed({ cursor: 'c0', counts: { estimated_bytes: 1e12 } });
    const result = await fullSnapshot(feed.request, A, always, () => Promise.reject(new Error('no estimate')));
    expect(result.status).toBe('ok');
  });
});

describe('applying feed pages', () => {
  it('a note at rev 8 drops its todos up to source_rev 8, keeps 9 and stores the todos after it', async () => {
    const feed = await baseline(
      {
        cursor: 'c0',
        notes: [note('n1', { rev: 7 }), note('n2')],
        todos: [todo('t7', 'n1', { source_rev: 7 }), todo('t8', 'n1', { source_rev: 8 }), todo('t9', 'n1', { source_rev: 9 }), todo('other', 'n2', { source_rev: 1 })],
      },
      [[upsert('todo', todo('early', 'n1', { source_rev: 7 })), upsert('note', note('n1', { rev: 8 })), upsert('todo', todo('late', 'n1', { source_rev: 8 }))]],
    );
    expect((await incrementalSync(feed.request, A, always)).status).toBe('ok');
    expect(await ids('todos')).toEqual(['late', 'other', 't9']);
    expect((await getNote(A, 'n1'))?.rev).toBe(8);
  });

  it('a note tombstone removes its todos, occurrences and attachments, and only its own', async () => {
    const feed = await baseline(
      {
        cursor: 'c0',
        notes: [note('n1'), note('n2')],
        todos: [todo('t1', 'n1'), todo('t2', 'n2')],
        todo_occurrences: [occurrence('o1', 'n1'), occurrence('o2', 'n2')],
        attachments: [attachment('f1', 'n1'), attachment('f2', 'n2')],
      },
      [[upsert('todo', todo('t3', 'n1')), tombstone('note', 'n1')]],
    );
    expect((await incrementalSync(feed.request, A, always)).status).toBe('ok');
    expect(await ids('notes')).toEqual(['n2']);
    expect(await ids('todos')).toEqual(['t2']);
    expect(await ids('occurrences')).toEqual(['o2']);
    expect(await ids('attachments')).toEqual(['f2']);
  });

  it.each([
    { item: tombstone('todo', 't1'), todos: [], occurrences: ['o1'] },
    { item: tombstone('todo_occurrence', 'o1'), todos: ['t1'], occurrences: [] },
    { item: { op: 'upsert', entity: 'todo', id: 't9' }, todos: ['t1'], occurrences: ['o1'] },
    { item: { op: 'upsert', entity: 'topic', id: 'x', topic: { id: 'x' } }, todos: ['t1'], occurrences: ['o1'] },
  ])('item $item.op $item.entity $item.id', async ({ item, todos, occurrences }) => {
    const feed = await baseline({ cursor: 'c0', notes: [note('n1')], todos: [todo('t1', 'n1')], todo_occurrences: [occurrence('o1', 'n1')] }, [[item]]);
    expect((await incrementalSync(feed.request, A, always)).status).toBe('ok');
    expect(await ids('todos')).toEqual(todos);
    expect(await ids('occurrences')).toEqual(occurrences);
  });
});

describe('stop rules', () => {
  it('a feed that answers has_more with the cursor it was asked with stops with the cursor message', async () => {
    const feed = await baseline({ cursor: 'c0' });
    feed.request = async () => ({ items: [upsert('note', note('n1'))], next_cursor: 'c0', has_more: true });
    expect(await incrementalSync(feed.request, A, always)).toEqual({ status: 'error', message: '服务端增量游标未推进，同步已暂停。', cursor: 'c0' });
    expect(await ids('notes')).toEqual(['n1']);
  });

  it(`stops after ${MAX_PAGES} pages with the safety message, the cursor stored at the last page`, async () => {
    const feed = await baseline({ cursor: 'c0' });
    let asked = 0;
    feed.request = async (path) => {
      asked += 1;
      const at = Number(new URL(path, 'http://s').searchParams.get('cursor')!.slice(1));
      return { items: [], next_cursor: `c${at + 1}`, has_more: true };
    };
    const result = await incrementalSync(feed.request, A, always);
    expect(result).toEqual({ status: 'error', message: '增量分页数超出安全上限，已暂停同步。', cursor: `c${MAX_PAGES}` });
    expect(asked).toBe(MAX_PAGES);
    expect(await storedCursor(A)).toBe(`c${MAX_PAGES}`);
  }, 60_000);

  it.each([
    { name: 'request fails', answer: () => Promise.reject(new TypeError('Failed to fetch')), message: '拉取增量变更失败，游标未推进，稍后将从当前进度重试。' },
    { name: 'answer is no page', answer: async () => ({ items: 'x' }), message: '拉取增量变更失败，游标未推进，稍后将从当前进度重试。' },
  ])('$name: the cursor stays', async ({ answer, message }) => {
    const feed = await baseline({ cursor: 'c0' });
    expect(await incrementalSync(answer, A, always)).toEqual({ status: 'error', message, cursor: 'c0' });
    expect(feed.requests).toEqual(['/api/sync/snapshot']);
    expect(await storedCursor(A)).toBe('c0');
  });

  it('a failed continue check before the request, after it and during a snapshot each give the account-changed message', async () => {
    const feed = await baseline({ cursor: 'c0' }, [[upsert('note', note('n1'))]]);
    expect(await incrementalSync(feed.request, A, () => false)).toMatchObject({ message: '账户已变化，已取消增量刷新；本页未提交。' });
    let open = true;
    const closing = async (path: string) => {
      open = false;
      return feed.request(path);
    };
    expect(await incrementalSync(closing, A, () => open)).toMatchObject({ message: '账户已变化，已取消增量刷新；本页未提交。' });
    open = true;
    expect(await fullSnapshot(closing, A, () => open, knownQuota(null))).toMatchObject({ message: '账户已变化，已取消全量刷新；快照未提交。' });
    expect(await ids('notes')).toEqual([]);
    expect(await storedCursor(A)).toBe('c0');
  });

  it.each([
    { name: 'request fails', answer: () => Promise.reject(new TypeError('Failed to fetch')), message: '获取全量快照失败，请检查网络后重试。' },
    { name: 'answer has no cursor', answer: async () => ({ notes: [] }), message: '获取全量快照失败，请检查网络后重试。' },
    { name: 'a record cannot be stored', answer: async () => ({ cursor: 'c0', notes: [{ id: 'n1', bad: () => 1 }] }), message: '写入本地全量缓存失败，请重试。' },
  ])('snapshot: $name', async ({ answer, message }) => {
    expect(await fullSnapshot(answer, A, always, knownQuota(null))).toEqual({ status: 'error', message, cursor: null });
    expect(await hasBaseline(A)).toBe(false);
  });
});

describe('outside the desktop host', () => {
  it.each(['browser', 'android'] as const)('%s: every operation is disabled', async (kind) => {
    const feed = await baseline({ cursor: 'c0', notes: [note('n1')] });
    installShellKind(kind);
    const disabled = { status: 'disabled', message: '全量同步仅在 Windows 桌面客户端中可用。', cursor: null };
    expect(await fullSnapshot(feed.request, A, always, knownQuota(null))).toEqual(disabled);
    expect(await incrementalSync(feed.request, A, always)).toEqual(disabled);
    expect(await writeNoteToFullCopy(A, note('n1', { rev: 5 }) as NoteRecord)).toBe(false);
    expect(feed.requests).toEqual(['/api/sync/snapshot']);
  });
});

describe('writeNoteToFullCopy', () => {
  it.each([
    { name: 'no baseline', setup: 'none', saved: 3, held: false, rev: undefined },
    { name: 'new note', setup: 'baseline', saved: 3, held: true, rev: 3 },
    { name: 'higher rev saved', setup: 'stored5', saved: 6, held: true, rev: 6 },
    { name: 'lower rev saved counts as held, copy unchanged', setup: 'stored5', saved: 4, held: true, rev: 5 },
  ])('$name', async ({ setup, saved, held, rev }) => {
    if (setup !== 'none') await baseline({ cursor: 'c0', notes: setup === 'stored5' ? [note('n1', { rev: 5, title: '库中' })] : [] });
    expect(await writeNoteToFullCopy(A, note('n1', { rev: saved, title: '保存' }) as NoteRecord)).toBe(held);
    const stored = await getNote(A, 'n1');
    expect(stored?.rev).toBe(rev);
    if (rev === saved) expect(stored?.title).toBe('保存');
  });

  it('keeps is_todo_source from the stored row when the answer lacks it, else false', async () => {
    await baseline({ cursor: 'c0', notes: [note('n1', { is_todo_source: true })] });
    const { is_todo_source: _drop, ...bare } = note('n1', { rev: 2 });
    await writeNoteToFullCopy(A, bare as NoteRecord);
    await writeNoteToFullCopy(A, { ...bare, id: 'n2' } as NoteRecord);
    expect((await getNote(A, 'n1'))?.is_todo_source).toBe(true);
    expect((await getNote(A, 'n2'))?.is_todo_source).toBe(false);
  });
});

describe('wipeFullCopy and listTodos', () => {
  it('wipes only the account, and a failed check rolls the wipe back', async () => {
    await baseline({ cursor: 'c0', notes: [note('n1')], todos: [todo('t1', 'n1')] });
    await fullSnapshot(new FakeFeed({ cursor: 'c0', notes: [note('b')] }).request, 'acct-b', always, knownQuota(null));
    let calls = 0;
    await wipeFullCopy(A, () => (calls += 1) < 3);
    expect(await ids('notes')).toEqual(['n1']);
    expect(await hasBaseline(A)).toBe(true);
    await wipeFullCopy(A, always);
    expect(await ids('notes')).toEqual([]);
    expect(await ids('todos')).toEqual([]);
    expect(await hasBaseline(A)).toBe(false);
    expect(await ids('notes', 'acct-b')).toEqual(['b']);
  });

  it('keeps one todo per task item of a live note: highest source_rev, later updated_at, greater id', async () => {
    await baseline({
      cursor: 'c0',
      notes: [note('n1'), note('gone', { deleted_at: '2026-01-02T00:00:00Z' })],
      todos: [
        todo('a', 'n1', { block_key: 'k1', source_rev: 2 }),
        todo('b', 'n1', { block_key: 'k1', source_rev: 3 }),
        todo('c', 'n1', { block_key: 'k2', source_rev: 1, updated_at: '2026-01-02T00:00:00Z' }),
        todo('d', 'n1', { block_key: 'k2', source_rev: 1, updated_at: '2026-01-01T00:00:00Z' }),
        todo('e', 'n1', { block_key: 'k3' }),
        todo('f', 'n1', { block_key: 'k3' }),
        todo('g', 'gone'),
        todo('h', 'missing'),
      ],
    });
    expect((await listTodos(A)).map((t) => t.id).sort()).toEqual(['b', 'c', 'f']);
  });
});
