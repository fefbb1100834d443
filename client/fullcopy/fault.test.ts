import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it } from 'vitest';
import { installShellKind } from '../core/platform/shellKind';
import type { FullSyncDatabase } from './db';
import { incrementalSync, storedCursor } from './feed';
import { fullSnapshot } from './snapshot';
import { FakeFeed, always, attachment, freshFullCopy, knownQuota, note, occurrence, reopen, todo, tombstone, upsert } from './testing/setup';

/*
 * A page is stopped at each of its steps in turn: the continue check fails
 * or throws (the page is killed) at its n-th call inside the page's
 * transaction. After the database is opened again, the copy and the cursor
 * must be exactly those of the last committed page, and the next run must
 * end where an undisturbed run ends.
 */

const A = 'acct-a';

const snapshot = {
  cursor: 'c0',
  notes: [note('n1', { rev: 3 }), note('n2')],
  todos: [todo('t1', 'n1', { source_rev: 3 }), todo('t2', 'n2')],
  todo_occurrences: [occurrence('o1', 'n1')],
  attachments: [attachment('f1', 'n1')],
};
const pages = [
  [upsert('note', note('n3')), upsert('todo', todo('t3', 'n3'))],
  [upsert('note', note('n1', { rev: 4 })), upsert('todo', todo('t1b', 'n1', { source_rev: 4 })), tombstone('note', 'n2'), upsert('attachment', attachment('f3', 'n3'))],
  [tombstone('todo', 't3'), upsert('todo_occurrence', occurrence('o3', 'n3'))],
];

async function dump(db: FullSyncDatabase) {
  const rows = async (table: 'notes' | 'todos' | 'occurrences' | 'attachments') => (await db[table].toArray()).map((row) => `${row.cacheId}@${String(row.rev ?? row.source_rev ?? '')}`).sort();
  return {
    notes: await rows('notes'),
    todos: await rows('todos'),
    occurrences: await rows('occurrences'),
    attachments: await rows('attachments'),
    cursor: await storedCursor(A),
  };
}

/** The copy after `count` pages applied without disturbance. */
async function expectedAfter(count: number) {
  const db = freshFullCopy();
  const feed = new FakeFeed(snapshot, pages.slice(0, count));
  await fullSnapshot(feed.request, A, always, knownQuota(null));
  if (count > 0) await incrementalSync(feed.request, A, always);
  const state = await dump(db);
  db.close();
  return state;
}

afterEach(() => installShellKind(null));

// Calls of the check per page: before the request, after it, before each
// item, after the last item and after the cursor is written.
const checksOfPage = (page: unknown[]) => 2 + page.length + 2;

describe('a page stopped at every step', () => {
  const cases = pages.flatMap((page, index) =>
    Array.from({ length: checksOfPage(page) }, (_, step) =>
      // The first two checks come before the page's transaction; a killed
      // page is simulated inside it.
      (step < 2 ? ['fails'] : ['fails', 'throws']).map((how) => ({ index, step, how })),
    ).flat(),
  );

  it.each(cases)('page $index, check $step $how: the last committed page stands and the next run completes', async ({ index, step, how }) => {
    const before = await expectedAfter(index);
    const after = await expectedAfter(pages.length);

    let db = freshFullCopy();
    const feed = new FakeFeed(snapshot, pages);
    await fullSnapshot(feed.request, A, always, knownQuota(null));
    // Pages before `index` run undisturbed; then the check of page `index` stops at call `step`.
    const undisturbed = pages.slice(0, index).reduce((sum, page) => sum + checksOfPage(page), 0);
    let calls = 0;
    const check = () => {
      calls += 1;
      if (calls - undisturbed - 1 !== step) return true;
      if (how === 'throws') throw new Error('page killed');
      return false;
    };
    const stopped = await incrementalSync(feed.request, A, check);
    expect(stopped.status).toBe('error');
    expect(stopped.cursor).toBe(`c${index}`);

    db = reopen(db);
    expect(await dump(db)).toEqual(before);
    expect(await incrementalSync(feed.request, A, always)).toMatchObject({ status: 'ok', cursor: `c${pages.length}` });
    expect(await dump(db)).toEqual(after);
    db.close();
  });

  it('a write that fails inside the page leaves the previous page and reports the write failure', async () => {
    const expected = await expectedAfter(1);
    let db = freshFullCopy();
    const feed = new FakeFeed(snapshot, pages);
    await fullSnapshot(feed.request, A, always, knownQuota(null));
    let puts = 0;
    const bulkPut = db.todos.bulkPut.bind(db.todos);
    db.todos.bulkPut = ((rows: never) => ((puts += 1) === 2 ? Promise.reject(new Error('disk full')) : bulkPut(rows))) as never;
    expect(await incrementalSync(feed.request, A, always)).toEqual({
      status: 'error',
      message: '应用增量变更失败，游标未推进，稍后将从当前进度重试。',
      cursor: 'c1',
    });
    db = reopen(db);
    expect(await dump(db)).toEqual(expected);
    db.close();
  });
});
