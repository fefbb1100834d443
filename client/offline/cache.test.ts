import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshOfflineDb, note } from './testing/setup';
import { FakeNoteService } from './testing/fakeService';

vi.mock('../core/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../core/api')>();
  return { ...original, apiRequest: vi.fn() };
});

import { apiRequest } from '../core/api';
import { cacheNote } from './cache';
import type { OfflineDatabase } from '../core/offlineDb';
import { enqueueDraft } from './drafts';
import { filterNotes, localNote, localNoteList } from './localNotes';
import { loadPlainTextParser } from '../content/body/plainText';
import { refreshOfflineCache } from './refresh';

const A = 'acct-1';
let db: OfflineDatabase;

beforeEach(() => {
  // Only Date is faked: fake-indexeddb schedules its work on real timers.
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(2026, 0, 5, 12, 0, 0)); // today is 2026-01-05, window starts 2025-10-08
  db = freshOfflineDb();
});
afterEach(() => {
  vi.useRealTimers();
});

const row = (id: string) => db.notes.get(`${A}:${id}`);

describe('cacheNote', () => {
  it.each([
    ['today', { note_date: '2026-01-05' }, true],
    ['first day of the window (89 days back)', { note_date: '2025-10-08' }, true],
    ['one day before the window', { note_date: '2025-10-07' }, false],
    ['tomorrow', { note_date: '2026-01-06' }, false],
    ['pinned and 100 days back', { note_date: '2025-09-27', pinned: true }, true],
    ['todo source', { is_todo_source: true }, false],
  ])('%s', async (_name, fields, kept) => {
    await db.notes.put({ ...note({ id: '9' }), cacheId: `${A}:9`, userId: A, syncGeneration: 'g0' } as never);
    await cacheNote(A, note({ id: '9', rev: 2, ...fields }));
    expect(Boolean(await row('9'))).toBe(kept);
  });

  it('stamps a new row "local" and keeps the generation of a row it replaces', async () => {
    await cacheNote(A, note({ id: '1' }));
    expect((await row('1'))?.syncGeneration).toBe('local');
    await db.notes.update(`${A}:1`, { syncGeneration: 'gen-7' });
    await cacheNote(A, note({ id: '1', rev: 2, title: 'new' }));
    expect(await row('1')).toMatchObject({ syncGeneration: 'gen-7', title: 'new', rev: 2 });
  });

  it('never replaces a newer revision and never stores client-only flags', async () => {
    await cacheNote(A, note({ id: '1', rev: 7, title: 'seven' }));
    await cacheNote(A, note({ id: '1', rev: 6, title: 'six' }));
    expect((await row('1'))?.title).toBe('seven');
    await cacheNote(A, { ...note({ id: '2' }), offline_draft: true, offline_editable: true } as never);
    expect(await row('2')).not.toHaveProperty('offline_draft');
    expect(await row('2')).not.toHaveProperty('offline_editable');
  });

  it('moving a note 100 days back removes it from the cache', async () => {
    await cacheNote(A, note({ id: '1' }));
    await cacheNote(A, note({ id: '1', rev: 2, note_date: '2025-09-27' }));
    expect(await row('1')).toBeUndefined();
  });
});

describe('refreshOfflineCache', () => {
  let service: FakeNoteService;
  beforeEach(() => {
    service = new FakeNoteService();
    vi.mocked(apiRequest).mockImplementation(service.request as never);
  });

  it('pages by 200, re-stamps rows, sweeps what the service did not send', async () => {
    for (let i = 0; i < 450; i += 1) service.seed({ title: `n${i}`, note_date: '2026-01-05' });
    await cacheNote(A, note({ id: 'gone-local' })); // saved locally, not in the service's set
    await db.notes.put({ ...note({ id: 'stale' }), cacheId: `${A}:stale`, userId: A, syncGeneration: 'old' } as never);
    await db.notes.put({ ...note({ id: 'other' }), cacheId: `B:other`, userId: 'B', syncGeneration: 'old' } as never);

    const list = await refreshOfflineCache(A);

    expect(service.requests.map((r) => r.path)).toEqual([
      '/api/notes/offline-cache?limit=200&offset=0',
      '/api/notes/offline-cache?limit=200&offset=200',
      '/api/notes/offline-cache?limit=200&offset=400',
    ]);
    expect(list).toHaveLength(450);
    expect(await row('gone-local')).toBeUndefined();
    expect(await row('stale')).toBeUndefined();
    expect(await db.notes.get('B:other')).toBeDefined(); // other accounts untouched
    const generations = new Set((await db.notes.where('userId').equals(A).toArray()).map((r) => r.syncGeneration));
    expect(generations.size).toBe(1);
  });

  it('a cached rev 7 beats a page item rev 6 and survives the sweep', async () => {
    const seeded = service.seed({ title: 'service six', note_date: '2026-01-05', rev: 6 });
    await cacheNote(A, note({ id: seeded.id, rev: 7, title: 'local seven' }));
    await refreshOfflineCache(A);
    expect(await row(seeded.id)).toMatchObject({ rev: 7, title: 'local seven' });
  });

  it('does not test page items against the window, and drops todo sources', async () => {
    service.seed({ title: 'old but sent', note_date: '2020-01-01' });
    const source = service.seed({ title: 'todo source', note_date: '2026-01-05', is_todo_source: true });
    await db.notes.put({ ...note({ id: source.id }), cacheId: `${A}:${source.id}`, userId: A, syncGeneration: 'x' } as never);
    await refreshOfflineCache(A);
    expect(await row('1')).toBeDefined();
    expect(await row(source.id)).toBeUndefined();
  });

  it('an abort after the first page writes nothing more and sweeps nothing', async () => {
    for (let i = 0; i < 300; i += 1) service.seed({ title: `n${i}`, note_date: '2026-01-05' });
    await db.notes.put({ ...note({ id: 'keep' }), cacheId: `${A}:keep`, userId: A, syncGeneration: 'old' } as never);
    const controller = new AbortController();
    const request = service.request;
    vi.mocked(apiRequest).mockImplementation((async (path: string, options: never) => {
      const answer = await request(path, options);
      controller.abort(); // the user signs out while the first page is on its way
      return answer;
    }) as never);

    expect(await refreshOfflineCache(A, controller.signal)).toEqual([]);
    expect(await row('keep')).toBeDefined();
    expect(await db.notes.where('userId').equals(A).count()).toBe(1);
  });

  it('an empty page before the total fails the refresh without a sweep', async () => {
    service.seed({ title: 'one', note_date: '2026-01-05' });
    service.offlineTotal = 5;
    await db.notes.put({ ...note({ id: 'keep' }), cacheId: `${A}:keep`, userId: A, syncGeneration: 'old' } as never);
    await expect(refreshOfflineCache(A)).rejects.toThrow();
    expect(await row('keep')).toBeDefined();
  });

  it('a transport failure fails the refresh and keeps the previous cache', async () => {
    await cacheNote(A, note({ id: 'keep' }));
    service.fault = () => 'transient';
    await expect(refreshOfflineCache(A)).rejects.toThrow('Failed to fetch');
    expect(await row('keep')).toBeDefined();
  });
});

describe('local readings', () => {
  beforeAll(() => loadPlainTextParser());

  it('lays drafts over the cache, keeps live notes of the window, sorts pinned/date/updated', async () => {
    await cacheNote(A, note({ id: '1', note_date: '2026-01-04', updated_at: '2026-01-04T00:00:00Z' }));
    await cacheNote(A, note({ id: '2', note_date: '2026-01-05', updated_at: '2026-01-01T00:00:00Z' }));
    await cacheNote(A, note({ id: '3', note_date: '2025-12-01', pinned: true }));
    await cacheNote(A, note({ id: '4', deleted_at: '2026-01-02T00:00:00Z' }));
    await enqueueDraft(A, '1', 1, null, { title: '改过的', body_md: 'b', note_date: '2026-01-04' });
    await enqueueDraft(A, null, null, 'new-key', { title: '新笔记', body_md: '', note_date: '2024-01-01' });

    const list = await localNoteList(A);
    expect(list.map((n) => n.id)).toEqual(['3', '2', '1', 'offline-new-key']);
    expect(list[2]).toMatchObject({ title: '改过的', offline_draft: true, rev: 1 });
    expect(list[3]).toMatchObject({ title: '新笔记', source: 'text', pinned: false, client_draft_id: 'new-key' });
  });

  it('localNote finds cached notes, drafts by note id and by local id', async () => {
    await cacheNote(A, note({ id: '1', title: 'cached' }));
    await cacheNote(A, note({ id: '2', title: 'deleted', deleted_at: '2026-01-01T00:00:00Z' }));
    await enqueueDraft(A, null, null, 'k', { title: 'draft', body_md: '', note_date: '2026-01-05' });
    expect(await localNote(A, '1')).toMatchObject({ title: 'cached' });
    expect(await localNote(A, '2')).toBeNull();
    expect(await localNote(A, 'offline-k')).toMatchObject({ title: 'draft', offline_draft: true });
    expect(await localNote(A, 'nope')).toBeNull();
  });

  it('filterNotes: day, range, text (case-insensitive, title or body), todo sources', () => {
    const list = [
      note({ id: '1', title: 'Alpha', body_md: '', note_date: '2026-01-01' }),
      note({ id: '2', title: 'x', body_md: '含有 BETA', note_date: '2026-01-03' }),
      note({ id: '3', title: 'beta', note_date: '2026-01-05', is_todo_source: true }),
    ];
    const ids = (l: typeof list) => l.map((n) => n.id);
    expect(ids(filterNotes(list))).toEqual(['1', '2']);
    expect(ids(filterNotes(list, '2026-01-03'))).toEqual(['2']);
    expect(ids(filterNotes(list, null, '2026-01-02'))).toEqual(['2']);
    expect(ids(filterNotes(list, null, null, '2026-01-02'))).toEqual(['1']);
    expect(ids(filterNotes(list, null, null, null, '  Beta '))).toEqual(['2']);
    expect(ids(filterNotes(list, null, null, null, '   '))).toEqual(['1', '2']);
  });

  it('filterNotes matches the text shown, never the markup, as the service does', () => {
    const list = [
      note({ id: '1', title: 'a', body_md: '<span style="color: #c00000">红</span>字 **服**务' }),
      note({ id: '2', title: 'Café', body_md: '<!-- ml:indent:2 -->\n- [ ] 买菜 @memo64(5rWL)' }),
    ];
    const ids = (q: string) => filterNotes(list, null, null, null, q).map((n) => n.id);
    for (const markup of ['style', 'span', 'c00000', 'ml:indent', 'memo64', '**', '[ ]']) expect(ids(markup), markup).toEqual([]);
    expect(ids('红字')).toEqual(['1']);
    expect(ids('红字 服务')).toEqual(['1']);
    expect(ids('CAFÉ')).toEqual(['2']);
    expect(ids('买菜')).toEqual(['2']);
  });
});
