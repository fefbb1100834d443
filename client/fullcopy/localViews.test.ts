import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installShellKind } from '../core/platform/shellKind';
import { offlineDb } from '../core/offlineDb';
import { enqueueDraft } from '../offline/drafts';
import { fullCopyCalendarMonth, fullCopyNote, fullCopyNoteList } from './localViews';
import { localAllNotes, localCalendarMonth } from '../offline/listFallbacks';
import { setFullCopySource } from '../offline/seams';
import { fullCopySourceFor } from './source';
import { fullSnapshot } from './snapshot';
import { FakeFeed, always, freshFullCopy, knownQuota, note, todo } from './testing/setup';

const A = 'acct-a';
const DELETED = { deleted_at: '2026-01-03T00:00:00Z' };

beforeEach(async () => {
  freshFullCopy();
  const snapshot = {
    cursor: 'c0',
    notes: [
      note('old', { note_date: '2026-01-02', updated_at: '2026-01-02T00:00:00Z' }),
      note('pin', { note_date: '2025-12-01', pinned: true }),
      note('new', { note_date: '2026-01-05', updated_at: '2026-01-05T00:00:00Z' }),
      note('gone', { note_date: '2026-01-05', ...DELETED }),
      note('src', { note_date: '2026-01-05', is_todo_source: true }),
    ],
    todos: [
      todo('t1', 'old', { due_date: '2026-01-05' }),
      todo('t2', 'new', { due_date: '2026-01-05', block_key: 'k', source_rev: 1 }),
      todo('t2b', 'new', { due_date: '2026-01-06', block_key: 'k', source_rev: 2 }),
      todo('done', 'new', { due_date: '2026-01-05', done: true }),
      todo('dead', 'gone', { due_date: '2026-01-05' }),
      todo('undated', 'new'),
      todo('srcTodo', 'src', { due_date: '2026-01-07' }),
    ],
  };
  await fullSnapshot(new FakeFeed(snapshot).request, A, always, knownQuota(null));
});
afterEach(() => {
  installShellKind(null);
  setFullCopySource(null);
});

describe('local note views of the full copy', () => {
  it('lists live notes editable offline with drafts laid over or added, pinned first then newest day', async () => {
    await enqueueDraft(A, 'old', 1, 'cd-old', { title: '草稿标题', body_md: '改', note_date: '2026-01-02' });
    const fresh = await enqueueDraft(A, null, null, 'cd-new', { title: '新建', body_md: '', note_date: '2026-01-04' });
    const sending = await enqueueDraft(A, 'new', 1, 'cd-send', { title: '发送中', body_md: '', note_date: '2026-01-05' });
    await offlineDb().drafts.update(sending.id, { status: 'sending', updatedAt: new Date().toISOString() });

    const list = await fullCopyNoteList(A);
    expect(list.map((n) => [n.id, n.title, Boolean(n.offline_editable), Boolean(n.offline_draft)])).toEqual([
      ['pin', '笔记 pin', true, false],
      ['new', '笔记 new', true, false],
      [`offline-${fresh.clientDraftId}`, '新建', false, true],
      ['old', '草稿标题', true, true],
    ]);
  });

  it.each([
    { id: 'old', title: '草稿标题' },
    { id: 'new', title: '笔记 new' },
    { id: 'gone', title: null },
    { id: 'src', title: '笔记 src' },
    { id: 'missing', title: null },
    { id: 'offline-cd-new', title: '新建' },
  ])('one note $id', async ({ id, title }) => {
    await enqueueDraft(A, 'old', 1, 'cd-old', { title: '草稿标题', body_md: '改', note_date: '2026-01-02' });
    await enqueueDraft(A, 'gone', 1, 'cd-gone', { title: '已删', body_md: '', note_date: '2026-01-05' });
    await enqueueDraft(A, null, null, 'cd-new', { title: '新建', body_md: '', note_date: '2026-01-04' });
    const found = await fullCopyNote(A, id);
    expect(found?.title ?? null).toBe(title);
    if (found && !id.startsWith('offline-')) expect(found.offline_editable).toBe(true);
  });

  it('counts live listed notes and open todos due each day of the month', async () => {
    const month = await fullCopyCalendarMonth(A, 2026, 1);
    expect(month.days).toHaveLength(31);
    const day = (date: string) => month.days.find((d) => d.date === date);
    expect(day('2026-01-02')).toEqual({ date: '2026-01-02', count: 1, todo_count: 0 });
    // t1 (note old) and nothing else: t2 lost to t2b, done is done, dead's note is deleted.
    expect(day('2026-01-05')).toEqual({ date: '2026-01-05', count: 1, todo_count: 1 });
    expect(day('2026-01-06')).toEqual({ date: '2026-01-06', count: 0, todo_count: 1 });
    // A todo of a live todo-source note counts; the note itself is not listed.
    expect(day('2026-01-07')).toEqual({ date: '2026-01-07', count: 0, todo_count: 1 });
  });

  it('answers nothing without a baseline', async () => {
    freshFullCopy();
    expect(await fullCopyNoteList(A)).toEqual([]);
    expect(await fullCopyNote(A, 'old')).toBeNull();
    expect((await fullCopyCalendarMonth(A, 2026, 1)).days.every((d) => d.count === 0 && d.todo_count === 0)).toBe(true);
  });

  it('registered, it answers the offline store’s list and calendar fallbacks while it has a baseline', async () => {
    setFullCopySource(fullCopySourceFor(async () => null));
    expect((await localAllNotes(A)).items.map((n) => n.id)).toEqual(['pin', 'new', 'old']);
    expect((await localCalendarMonth(A, 2026, 1)).days.find((d) => d.date === '2026-01-05')?.todo_count).toBe(1);
    // Without a baseline the offline cache answers (empty here).
    expect((await localAllNotes('acct-other')).items).toEqual([]);
  });
});
