import 'fake-indexeddb/auto';
import Dexie from 'dexie';
import { describe, expect, it } from 'vitest';
import { OfflineDatabase } from './offlineDatabase';

// A device that ran the client before the todo command queue holds
// "mellora-offline" at the first schema, with drafts waiting to be sent.
// Opening it with today's schema must keep every draft and every cached note
// as they were, and give the new todo command table.

function draft(i: number) {
  return {
    id: `acc:draft:d${i}`,
    userId: 'acc',
    noteId: i % 2 ? `n${i}` : null,
    clientDraftId: `d${i}`,
    baseRev: i % 2 ? i : null,
    payload: { title: `草稿 ${i}`, body_md: `- [ ] 第 ${i} 项\n`, note_date: '2026-01-05' },
    status: i === 3 ? 'conflict' : 'pending',
    createdAt: `2026-01-05T10:00:0${i}.000Z`,
    updatedAt: `2026-01-05T10:00:0${i}.000Z`,
    lastError: i === 3 ? '笔记版本已变化' : null,
  };
}

describe('mellora-offline schema upgrade', () => {
  it('opens a database of the first schema with its drafts and notes intact, and adds the todo commands', async () => {
    const name = `mellora-offline-upgrade-${Math.random()}`;
    const old = new Dexie(name);
    old.version(1).stores({
      notes: 'cacheId, userId, note_date, pinned, updated_at, syncGeneration',
      drafts: 'id, userId, noteId, status, createdAt',
      users: 'id',
    });
    const drafts = [1, 2, 3, 4].map(draft);
    await old.table('drafts').bulkAdd(drafts);
    await old.table('notes').add({ cacheId: 'acc:n1', userId: 'acc', id: 'n1', note_date: '2026-01-05', pinned: false, updated_at: 'x', syncGeneration: 'g1', rev: 1 });
    await old.table('users').put({ id: 'lastKnownUser', user: { id: 'acc' } });
    old.close();

    const db = new OfflineDatabase(name);
    await db.open();
    expect(db.verno).toBeGreaterThanOrEqual(2);
    const kept = await db.drafts.orderBy('createdAt').toArray();
    expect(kept).toEqual(drafts);
    expect(await db.drafts.where('status').equals('conflict').count()).toBe(1);
    expect(await db.notes.get('acc:n1')).toMatchObject({ id: 'n1', rev: 1 });
    expect(await db.users.get('lastKnownUser')).toEqual({ id: 'lastKnownUser', user: { id: 'acc' } });
    await db.todoCommands.add({ id: 'acc:todo:u1', userId: 'acc', noteId: 'n1', status: 'pending', createdAt: 'a', updatedAt: 'a' });
    expect(await db.todoCommands.where('userId').equals('acc').count()).toBe(1);
    db.close();
  });
});
