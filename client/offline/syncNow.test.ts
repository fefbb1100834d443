import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { freshOfflineDb, note } from './testing/setup';
import { FakeNoteService } from './testing/fakeService';

vi.mock('../core/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../core/api')>();
  return { ...original, apiRequest: vi.fn() };
});
vi.mock('../core/notes', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../core/notes')>()),
  refreshNoteViews: vi.fn(async () => {}),
}));

import { apiRequest } from '../core/api';
import { refreshNoteViews } from '../core/notes';
import { ClientSession, installAppSession, SESSION_KEY } from '../core/session';
import { installQueryClient } from '../core/queryClient';
import { enqueueDraft } from './drafts';
import { setSyncEditorPort, syncNow, syncState, syncSummaryMessage } from './syncNow';
import type { NoteRecord } from './types';

const A = 'acct-1';

describe('syncSummaryMessage', () => {
  const d = (synced: number, conflicts = 0, stopped = false) => ({ synced, conflicts, stopped });
  it.each([
    ['nothing waited', d(0), null, '没有等待同步的草稿或待办操作。'],
    ['drafts synced', d(2), null, '已同步 2 条本地草稿或待办操作。'],
    ['a conflict outranks a stop', d(1, 1, true), null, '已同步 1 条，1 条待办或笔记操作需要处理冲突。'],
    ['the connection dropped', d(1, 0, true), null, '已同步 1 条，连接中断，剩余内容保留在本地。'],
    ['todos lack idempotent writes', d(3), { synced: 0, conflicts: 0, stopped: true, lacksIdempotentWrites: true }, '待办操作已安全保留在本地队列。'],
    ['todo conflicts add up', d(1, 1), { synced: 2, conflicts: 2, stopped: false }, '已同步 3 条，3 条待办或笔记操作需要处理冲突。'],
    ['todo replay stopped', d(1), { synced: 1, conflicts: 0, stopped: true }, '已同步 2 条，待办操作保留在本地队列。'],
    ['todo replay stopped with its text', d(1), { synced: 0, conflicts: 0, stopped: true, message: '服务端暂不可用。' }, '服务端暂不可用。'],
    ['paused todos after synced drafts', d(1), { synced: 0, conflicts: 0, stopped: false, paused: 1, message: '1 条待办暂停。' }, '已同步 1 条；1 条待办暂停。'],
    ['paused todos only', d(0), { synced: 0, conflicts: 0, stopped: false, paused: 2 }, '待办操作因来源笔记状态而暂停。'],
  ])('%s', (_name, drafts, todos, expected) => {
    expect(syncSummaryMessage(drafts, todos)).toBe(expected);
  });
});

describe('syncNow', () => {
  let service: FakeNoteService;
  let client: QueryClient;
  beforeEach(() => {
    freshOfflineDb();
    service = new FakeNoteService();
    vi.mocked(apiRequest).mockImplementation(service.request as never);
    client = new QueryClient();
    client.setQueryData(SESSION_KEY, { id: A, username: 'u', email: 'e' });
    installQueryClient(client);
    installAppSession(new ClientSession({}, { online: true, accountId: A, offlineOnly: false }));
    syncState.set({ syncing: false, message: null });
  });
  afterEach(() => setSyncEditorPort(null));

  it('replays, refreshes the note views and sets the message; one run at a time', async () => {
    await enqueueDraft(A, null, null, 'k', { title: 'offline note', body_md: '', note_date: '2026-01-05' });
    const first = syncNow({ account: A, client });
    expect(syncState.get().syncing).toBe(true);
    expect(await syncNow({ account: A, client })).toBeNull();
    expect(await first).toBe('已同步 1 条本地草稿或待办操作。');
    expect(syncState.get()).toEqual({ syncing: false, message: '已同步 1 条本地草稿或待办操作。' });
    expect(refreshNoteViews).toHaveBeenCalledWith(client, ['2026-01-05']);
    expect(service.notes.size).toBe(1);
  });

  it('does nothing offline or for a session restored from the local copy', async () => {
    await enqueueDraft(A, null, null, 'k', { title: 'x', body_md: '', note_date: '2026-01-05' });
    installAppSession(new ClientSession({}, { online: true, accountId: A, offlineOnly: true }));
    expect(await syncNow({ account: A, client })).toBeNull();
    installAppSession(new ClientSession({}, { online: false, accountId: A, offlineOnly: false }));
    expect(await syncNow({ account: A, client })).toBeNull();
    expect(service.requests).toEqual([]);
  });

  it('opens the saved record when the editor still holds the draft; with newer typing moves the editor onto it', async () => {
    const seeded = service.seed({ title: 'v1', note_date: '2026-01-05' });
    await enqueueDraft(A, seeded.id, 1, null, { title: 'mine', body_md: 'b', note_date: '2026-01-05' });
    const opened: NoteRecord[] = [];
    const rebased: NoteRecord[] = [];
    let values = { title: 'mine', body_md: 'b', note_date: '2026-01-05' };
    let open = note({ id: seeded.id, title: 'mine', body_md: 'b', offline_draft: true } as never);
    setSyncEditorPort({
      snapshot: () => ({ openNote: open, values }),
      openSaved: (n) => void opened.push(n),
      rebase: (n) => void rebased.push(n),
      draftDropped: () => {},
    });
    await syncNow({ account: A, client });
    expect(opened.map((n) => [n.id, n.rev, n.title])).toEqual([[seeded.id, 2, 'mine']]);

    await enqueueDraft(A, seeded.id, 2, null, { title: 'again', body_md: 'b', note_date: '2026-01-05' });
    values = { title: 'typing more', body_md: 'b', note_date: '2026-01-05' };
    await syncNow({ account: A, client });
    expect(opened).toHaveLength(1);
    // The text typed meanwhile stays; the editor now stands on revision 3.
    expect(rebased.map((n) => [n.id, n.rev])).toEqual([[seeded.id, 3]]);
  });

  it('moves the editor of a note created offline onto the created note', async () => {
    const draft = await enqueueDraft(A, null, null, 'k', { title: '离线新建', body_md: 'first', note_date: '2026-01-05' });
    const open = note({ id: `offline-${draft.clientDraftId}`, title: '离线新建', body_md: 'first', client_draft_id: 'k', offline_draft: true } as never);
    const rebased: NoteRecord[] = [];
    setSyncEditorPort({
      snapshot: () => ({ openNote: open, values: { title: '离线新建', body_md: 'first and more', note_date: '2026-01-05' } }),
      openSaved: () => {},
      rebase: (n) => void rebased.push(n),
      draftDropped: () => {},
    });
    await syncNow({ account: A, client });
    const created = [...service.notes.values()][0];
    expect(rebased.map((n) => [n.id, n.rev])).toEqual([[created.id, created.rev]]);
    expect(rebased[0].id.startsWith('offline-')).toBe(false);
  });

  it('stops with the message when the service goes away mid-pass', async () => {
    await enqueueDraft(A, null, null, 'k1', { title: 'a', body_md: '', note_date: '2026-01-05' });
    await enqueueDraft(A, null, null, 'k2', { title: 'b', body_md: '', note_date: '2026-01-05' });
    service.fault = (r) => (service.requests.filter((x) => x.method === 'POST').length > 1 && r.method === 'POST' ? 'transient' : 'none');
    expect(await syncNow({ account: A, client })).toBe('已同步 1 条，连接中断，剩余内容保留在本地。');
  });
});
