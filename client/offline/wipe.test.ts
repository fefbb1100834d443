import { beforeEach, describe, expect, it } from 'vitest';
import { freshOfflineDb, note } from './testing/setup';
import { cacheNote } from './cache';
import type { OfflineDatabase } from '../core/offlineDb';
import { enqueueDraft } from './drafts';
import { reinstateAccount, wipeAccountData } from '../core/wipe';

const A = 'acct-1';
const B = 'acct-2';
let db: OfflineDatabase;

beforeEach(() => {
  db = freshOfflineDb();
});

const today = () => new Date().toISOString().slice(0, 10);

describe('writes that arrive after an account was wiped', () => {
  it('are dropped, for that account only, until it is the session account again', async () => {
    await wipeAccountData(A);
    // The answer of a save that was in flight, and its offline fallback.
    await cacheNote(A, note({ id: 'n1', note_date: today() }));
    await enqueueDraft(A, 'n1', 1, null, { title: 't', body_md: 'late', note_date: today() });
    await cacheNote(B, note({ id: 'n2', note_date: today() }));
    expect(await db.notes.where('userId').equals(A).count()).toBe(0);
    expect(await db.drafts.where('userId').equals(A).count()).toBe(0);
    expect(await db.notes.where('userId').equals(B).count()).toBe(1);

    reinstateAccount(A);
    await enqueueDraft(A, 'n1', 1, null, { title: 't', body_md: 'kept', note_date: today() });
    expect(await db.drafts.where('userId').equals(A).count()).toBe(1);
  });
});
