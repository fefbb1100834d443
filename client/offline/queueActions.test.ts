import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { freshOfflineDb, note } from './testing/setup';
import { FakeNoteService } from './testing/fakeService';

vi.mock('../core/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../core/api')>();
  return { ...original, apiRequest: vi.fn() };
});

import { apiRequest } from '../core/api';
import { cacheNote } from './cache';
import type { OfflineDatabase } from '../core/offlineDb';
import { enqueueDraft, normaliseDrafts } from './drafts';
import { deleteQueuedDraft, takeServiceVersion, type QueueActionContext } from './queueActions';
import { setSyncEditorPort, syncState } from './syncNow';
import type { DraftRecord, NoteRecord } from './types';

const A = 'acct-1';
let db: OfflineDatabase;
let service: FakeNoteService;
let ctx: QueueActionContext;

beforeEach(() => {
  db = freshOfflineDb();
  service = new FakeNoteService();
  vi.mocked(apiRequest).mockImplementation(service.request as never);
  ctx = { account: A, client: new QueryClient(), confirm: async () => true };
  syncState.set({ syncing: false, message: null });
});
afterEach(() => setSyncEditorPort(null));

async function conflictDraft(serviceNote: NoteRecord): Promise<DraftRecord> {
  const queued = await enqueueDraft(A, serviceNote.id, 1, null, { title: '本机', body_md: '本机的改动', note_date: '2026-01-05' });
  const shown = { ...queued, status: 'conflict' as const, latest: serviceNote, lastError: '笔记版本已变化，请比较后手动处理。' };
  await db.drafts.put(shown as never);
  return shown;
}

describe('queue actions settle only the draft the user saw', () => {
  it.each([
    ['采用服务端版本', takeServiceVersion],
    ['删除草稿', deleteQueuedDraft],
  ] as const)('%s keeps a draft queued again with newer text after the panel rendered', async (_name, action) => {
    const serviceNote = service.seed({ title: '服务端', body_md: '服务端正文', note_date: '2026-01-05' });
    const shown = await conflictDraft(serviceNote);
    // Another save of the note, after the panel showed the conflict.
    await enqueueDraft(A, serviceNote.id, 1, null, { title: '本机', body_md: '更新的文字', note_date: '2026-01-05' });

    expect(await action(ctx, shown)).toBe(false);
    const left = await normaliseDrafts(A);
    expect(left.map((d) => d.payload.body_md)).toEqual(['更新的文字']);
  });
});

describe('删除草稿 and the open editor', () => {
  function editorOn(open: NoteRecord) {
    const dropped: Array<[NoteRecord | null, string]> = [];
    setSyncEditorPort({
      snapshot: () => ({ openNote: open, values: { title: open.title, body_md: open.body_md, note_date: open.note_date } }),
      openSaved: () => {},
      rebase: () => {},
      draftDropped: (n, message) => void dropped.push([n, message]),
    });
    return dropped;
  }

  it("shows the service's version of an existing note and says so", async () => {
    const serviceNote = service.seed({ title: '服务端', body_md: '服务端正文', note_date: '2026-01-05' });
    const queued = await enqueueDraft(A, serviceNote.id, 1, null, { title: '本机', body_md: '本机的改动', note_date: '2026-01-05' });
    const dropped = editorOn(note({ id: serviceNote.id, title: '本机', body_md: '本机的改动', offline_draft: true } as never));

    expect(await deleteQueuedDraft(ctx, queued)).toBe(true);
    expect(dropped.map(([n, m]) => [n?.id, n?.body_md, m])).toEqual([[serviceNote.id, '服务端正文', '本地草稿已删除。']]);
    expect(await normaliseDrafts(A)).toEqual([]);
  });

  it('falls back to the cached version when the service cannot be reached', async () => {
    const cached = note({ id: 'n9', title: '缓存', body_md: '缓存的正文', rev: 4, note_date: new Date().toISOString().slice(0, 10) });
    await cacheNote(A, cached);
    const queued = await enqueueDraft(A, 'n9', 4, null, { title: '本机', body_md: '本机的改动', note_date: cached.note_date });
    service.fault = () => 'transient';
    const dropped = editorOn(note({ ...cached, body_md: '本机的改动', offline_draft: true } as never));

    expect(await deleteQueuedDraft(ctx, queued)).toBe(true);
    expect(dropped.map(([n]) => n?.body_md)).toEqual(['缓存的正文']);
  });

  it('closes a new note that never reached the service', async () => {
    const queued = await enqueueDraft(A, null, null, 'k', { title: '离线新建', body_md: '正文', note_date: '2026-01-05' });
    const dropped = editorOn(note({ id: 'offline-k', title: '离线新建', body_md: '正文', client_draft_id: 'k', offline_draft: true } as never));

    expect(await deleteQueuedDraft(ctx, queued)).toBe(true);
    expect(dropped).toEqual([[null, '本地草稿已删除。']]);
  });

  it('leaves an editor on another note alone', async () => {
    const queued = await enqueueDraft(A, null, null, 'k', { title: '离线新建', body_md: '正文', note_date: '2026-01-05' });
    const dropped = editorOn(note({ id: 'other' }));
    expect(await deleteQueuedDraft(ctx, queued)).toBe(true);
    expect(dropped).toEqual([]);
  });
});
