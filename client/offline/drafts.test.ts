import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshOfflineDb, note } from './testing/setup';
import { FakeNoteService } from './testing/fakeService';

vi.mock('../core/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../core/api')>();
  return { ...original, apiRequest: vi.fn() };
});

import { apiRequest } from '../core/api';
import { cacheNote } from './cache';
import { installOfflineDb, openedOfflineDb, type OfflineDatabase } from '../core/offlineDb';
import { claimDraft, draftView, enqueueDraft, enqueueTargetOf, normaliseDrafts } from './drafts';
import { replayDrafts, VERSION_CHANGED } from './replay';
import type { DraftRecord } from './types';

const A = 'acct-1';
let db: OfflineDatabase;
let service: FakeNoteService;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 0, 5, 12, 0, 0));
  db = freshOfflineDb();
  service = new FakeNoteService();
  vi.mocked(apiRequest).mockImplementation(service.request as never);
});
afterEach(() => vi.useRealTimers());

const payload = (title: string, body = '', note_date = '2026-01-05') => ({ title, body_md: body, note_date });
const rows = async () => (await db.drafts.toArray()) as unknown as DraftRecord[];

describe('enqueueDraft and normaliseDrafts', () => {
  it('three offline edits based on revisions 4, 5 and 5 leave one draft with base 4 and the last text', async () => {
    await enqueueDraft(A, '7', 4, null, payload('one'));
    await enqueueDraft(A, '7', 5, null, payload('two'));
    await enqueueDraft(A, '7', 5, 'key-from-record', payload('  three  '));
    const all = await rows();
    expect(all).toHaveLength(1);
    expect(all[0]).toMatchObject({ noteId: '7', baseRev: 4, status: 'pending', payload: payload('three') });
  });

  it('a new note saved twice keeps one draft and one client draft id', async () => {
    const first = await enqueueDraft(A, null, null, 'k1', payload('a'));
    const second = await enqueueDraft(A, null, null, 'k1', payload('b'));
    expect(second.id).toBe(first.id);
    expect(second.id).toBe(`${A}:draft:k1`);
    expect(await rows()).toHaveLength(1);
  });

  it('queuing again clears a conflict', async () => {
    const d = await enqueueDraft(A, '7', 3, null, payload('a'));
    await db.drafts.update(d.id, { status: 'conflict', lastError: 'x', latest: note({ id: '7', rev: 5 }) });
    const again = await enqueueDraft(A, '7', 5, null, payload('b'));
    expect(again).toMatchObject({ status: 'pending', lastError: null, latest: null, baseRev: 3 });
  });

  it('merges several rows of one note by the rules of each field', async () => {
    const base = { userId: A, lastError: null, latest: null };
    await db.drafts.bulkPut([
      { ...base, id: `${A}:draft:a`, clientDraftId: 'a', noteId: null, baseRev: null, payload: payload('oldest'), status: 'pending', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' },
      { ...base, id: `${A}:draft:b`, clientDraftId: 'b', noteId: '7', baseRev: 6, payload: payload('conflicted'), status: 'conflict', createdAt: '2026-01-02T00:00:00.000Z', updatedAt: '2026-01-03T00:00:00.000Z', lastError: 'conflict text', latest: note({ id: '7', rev: 8 }) },
      { ...base, id: `${A}:draft:c`, clientDraftId: 'c', noteId: '7', baseRev: 5, payload: payload('newest'), status: 'pending', createdAt: '2026-01-02T00:00:00.000Z', updatedAt: '2026-01-04T00:00:00.000Z', lastError: 'old error' },
      { ...base, id: `${A}:draft:other`, clientDraftId: 'other', noteId: '9', baseRev: 1, payload: payload('other'), status: 'pending', createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' },
    ] as never);
    const drafts = await normaliseDrafts(A);
    const merged = drafts.find((d) => d.noteId === '7')!;
    expect(drafts).toHaveLength(3); // the draft without a note id is its own group
    expect(merged).toMatchObject({
      id: `${A}:draft:b`, // oldest of the group: created 01-02, id b before c
      clientDraftId: 'b',
      baseRev: 5,
      payload: payload('newest'),
      status: 'conflict',
      lastError: 'conflict text',
      updatedAt: '2026-01-04T00:00:00.000Z',
    });
    expect(merged.latest?.rev).toBe(8);
  });

  it('takes back a claim older than 60 seconds, keeping its updatedAt', async () => {
    const d = await enqueueDraft(A, '7', 1, null, payload('a'));
    const claimed = (await claimDraft(d.id))!;
    vi.setSystemTime(Date.now() + 60_000);
    expect((await normaliseDrafts(A))[0].status).toBe('sending');
    vi.setSystemTime(Date.now() + 1_000);
    const [back] = await normaliseDrafts(A);
    expect(back).toMatchObject({ status: 'pending', updatedAt: claimed.updatedAt });
  });

  it('enqueue target of an open record: a new-note draft view vs a saved note', () => {
    const d = { clientDraftId: 'k', payload: payload('t'), createdAt: 'c', updatedAt: 'u', baseRev: null } as DraftRecord;
    expect(enqueueTargetOf(draftView(d))).toEqual({ noteId: null, baseRev: null, clientDraftId: 'k' });
    expect(enqueueTargetOf(note({ id: '5', rev: 3, client_draft_id: 'k' }))).toEqual({ noteId: '5', baseRev: 3, clientDraftId: 'k' });
  });
});

describe('replayDrafts', () => {
  it('sends creations and updates in queue order and removes them', async () => {
    const existing = service.seed({ title: 'old', note_date: '2026-01-05' });
    await enqueueDraft(A, null, null, 'k1', payload('new one'));
    await enqueueDraft(A, existing.id, existing.rev, null, payload('changed'));
    const synced: string[] = [];
    const result = await replayDrafts(A, { onSynced: (d) => void synced.push(d.id) });
    expect(result).toEqual({ synced: 2, conflicts: 0, stopped: false });
    expect(await rows()).toEqual([]);
    expect(service.notes.get(existing.id)).toMatchObject({ title: 'changed', rev: 2 });
    expect([...service.notes.values()].filter((n) => n.title === 'new one')).toHaveLength(1);
    expect(synced).toHaveLength(2);
    expect(await db.notes.count()).toBe(2); // both written through to the cache
  });

  it('a creation whose first answer was lost is resolved as synced on the next pass', async () => {
    await enqueueDraft(A, null, null, 'k1', payload('created once'));
    service.fault = (r) => (r.method === 'POST' ? 'lost-answer' : 'none');
    expect(await replayDrafts(A)).toMatchObject({ synced: 0, stopped: true });
    expect((await rows())[0].status).toBe('pending');

    service.fault = () => 'none';
    expect(await replayDrafts(A)).toEqual({ synced: 1, conflicts: 0, stopped: false });
    expect(await rows()).toEqual([]);
    expect(service.notes.size).toBe(1);
  });

  it('an update whose note changed elsewhere becomes a conflict with the service version', async () => {
    const n = service.seed({ title: 'v1', note_date: '2026-01-05' });
    await enqueueDraft(A, n.id, 1, null, payload('mine'));
    service.editElsewhere(n.id, { title: 'theirs' });
    expect(await replayDrafts(A)).toEqual({ synced: 0, conflicts: 1, stopped: false });
    const [d] = await rows();
    expect(d).toMatchObject({ status: 'conflict', baseRev: 1, lastError: VERSION_CHANGED });
    expect(d.latest).toMatchObject({ title: 'theirs', rev: 2 });
    // A later pass counts it again and sends nothing.
    const before = service.requests.length;
    expect(await replayDrafts(A)).toEqual({ synced: 0, conflicts: 1, stopped: false });
    expect(service.requests.length).toBe(before);
  });

  it('a note deleted on the service (404): conflict without latest; the next pass reads it again', async () => {
    await enqueueDraft(A, '404', 1, null, payload('mine'));
    expect(await replayDrafts(A)).toMatchObject({ conflicts: 1 });
    const [d] = await rows();
    expect(d).toMatchObject({ status: 'conflict', latest: null, lastError: '笔记不存在。' });
    await replayDrafts(A); // conflict with a noteId and no latest: read again
    expect((await rows())[0].lastError).toBe('笔记不存在。');
  });

  it('a note in the service recycle bin is not offered as the version to build on', async () => {
    const n = service.seed({ title: 'v1', note_date: '2026-01-05' });
    await enqueueDraft(A, n.id, 1, null, payload('mine'));
    service.notes.set(n.id, { ...service.notes.get(n.id)!, deleted_at: '2026-01-05T09:00:00Z', rev: 2 });
    await replayDrafts(A); // PATCH: 404
    await replayDrafts(A); // reads the note: it is in the recycle bin
    expect((await rows())[0]).toMatchObject({ status: 'conflict', latest: null, lastError: '笔记不存在。' });
  });

  it('editing while the draft is being sent keeps the newer text, re-based on the saved revision', async () => {
    const n = service.seed({ title: 'v1', note_date: '2026-01-05' });
    await enqueueDraft(A, n.id, 1, null, payload('sent text'));
    const request = service.request;
    vi.mocked(apiRequest).mockImplementation((async (path: string, options: { method?: string }) => {
      if (options?.method === 'PATCH') await enqueueDraft(A, n.id, 1, null, payload('typed meanwhile'));
      return request(path, options as never);
    }) as never);

    const rebased: number[] = [];
    expect(await replayDrafts(A, { onRebased: (_d, saved) => void rebased.push(saved.rev) })).toEqual({ synced: 0, conflicts: 0, stopped: false });
    const [d] = await rows();
    expect(d).toMatchObject({ status: 'pending', baseRev: 2, noteId: n.id, payload: payload('typed meanwhile') });
    // The editor is told, so that its next save is made on revision 2, not on 1.
    expect(rebased).toEqual([2]);

    vi.mocked(apiRequest).mockImplementation(service.request as never);
    expect(await replayDrafts(A)).toMatchObject({ synced: 1 });
    expect(service.notes.get(n.id)).toMatchObject({ title: 'typed meanwhile', rev: 3 });
  });

  it('a transient failure releases the draft and stops the pass; offline stops before sending', async () => {
    await enqueueDraft(A, null, null, 'k1', payload('a'));
    await enqueueDraft(A, null, null, 'k2', payload('b'));
    service.fault = () => 'server-error';
    expect(await replayDrafts(A)).toEqual({ synced: 0, conflicts: 0, stopped: true });
    expect((await rows()).map((d) => d.status)).toEqual(['pending', 'pending']);
    expect(service.requests).toHaveLength(1);

    service.fault = () => 'none';
    let calls = 0;
    const result = await replayDrafts(A, { isOnline: () => calls++ === 0 });
    expect(result).toEqual({ synced: 1, conflicts: 0, stopped: true });
    expect(await rows()).toHaveLength(1);
  });

  it('a 409 on a creation whose note holds other text is a conflict on that note', async () => {
    await enqueueDraft(A, null, null, 'k1', payload('first'));
    await replayDrafts(A);
    await cacheNote(A, note({ id: 'unrelated' }));
    await enqueueDraft(A, null, null, 'k1', payload('second')); // same key, the create already happened
    expect(await replayDrafts(A)).toMatchObject({ conflicts: 1 });
    const [d] = await rows();
    expect(d).toMatchObject({ status: 'conflict', noteId: '1', baseRev: 1, lastError: VERSION_CHANGED });
  });
});

describe('the queue at start, before the local database is opened', () => {
  beforeEach(async () => {
    installOfflineDb(null);
    await new Promise((resolve) => {
      const request = indexedDB.deleteDatabase('mellora-offline');
      request.onsuccess = request.onerror = request.onblocked = resolve;
    });
  });
  afterEach(() => {
    openedOfflineDb()?.close();
    installOfflineDb(null);
  });

  it('an empty queue is answered without opening the database; a queued draft is still found', async () => {
    expect(await normaliseDrafts(A)).toEqual([]);
    expect(openedOfflineDb()).toBeNull();
    const queued = await enqueueDraft(A, null, null, null, payload('离线写的'));
    openedOfflineDb()!.close();
    installOfflineDb(null);
    expect(await normaliseDrafts('acct-2')).toEqual([]);
    expect(openedOfflineDb()).toBeNull();
    expect(await normaliseDrafts(A)).toEqual([queued]);
  });
});
