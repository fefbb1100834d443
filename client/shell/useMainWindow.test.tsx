// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { act, renderHook } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createRef, type ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../core/api';
import type { NoteRecord } from '../core/notes';
import { GUARD, openNoteOf } from './navigation';

const confirm = vi.fn<(request: { title: string; message: string; confirmLabel?: string }) => Promise<boolean>>();
vi.mock('../ui/ConfirmDialog', () => ({ useConfirm: () => confirm }));
const fetchNote = vi.fn<(id: string) => Promise<NoteRecord>>();
const restoreNoteFromTrash = vi.fn<(client: unknown, note: NoteRecord) => Promise<NoteRecord>>();
vi.mock('./noteSave', () => ({
  fetchNote: (id: string) => fetchNote(id),
  moveNoteToTrash: vi.fn(),
  restoreNoteFromTrash: (client: unknown, n: NoteRecord) => restoreNoteFromTrash(client, n),
}));

const { useMainWindow } = await import('./useMainWindow');

const note: NoteRecord = {
  id: 'n1',
  title: '旧标题',
  body_md: '正文',
  note_date: '2026-01-10',
  source: 'text',
  pinned: false,
  rev: 2,
  created_at: '2026-01-10T00:00:00Z',
  updated_at: '2026-01-10T00:00:00Z',
  deleted_at: null,
};

function setup() {
  const client = new QueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  return renderHook(() => useMainWindow({ account: 'u1', offline: false, listScrollRef: createRef() }), { wrapper });
}

type Hook = ReturnType<typeof setup>;

async function dirtyOpenNote(hook: Hook) {
  await act(() => hook.result.current.ops.switchView('day'));
  await act(() => hook.result.current.ops.openFromList(note));
  act(() => hook.result.current.ops.editDraft({ title: '新标题' }));
  expect(hook.result.current.dirty).toBe(true);
}

describe('unsaved-changes guard', () => {
  beforeEach(() => {
    confirm.mockReset();
    fetchNote.mockReset();
    fetchNote.mockResolvedValue({ ...note, id: 'n2', title: '另一篇' });
  });

  const operations: [string, string, (h: Hook) => Promise<void>][] = [
    ['switch view', GUARD.leave, (h) => h.result.current.ops.switchView('all', { fromTab: true })],
    ['toggle recycle bin', GUARD.leave, (h) => h.result.current.ops.toggleTrash()],
    ['select a tag', GUARD.leave, (h) => h.result.current.ops.selectTag('t1')],
    ['pick a date', GUARD.pickDate, (h) => h.result.current.ops.pickDate('2026-01-03')],
    ['today', GUARD.pickDate, (h) => h.result.current.ops.goToday()],
    ['new note', GUARD.newNote, (h) => h.result.current.ops.newNote()],
    ['open from list', GUARD.switchNote, (h) => h.result.current.ops.openFromList({ ...note, id: 'n3' })],
    ['open by id', GUARD.switchNote, (h) => h.result.current.ops.openById('n2')],
    ['open a todo note', GUARD.switchNote, (h) => h.result.current.ops.openTodoNote('n2', 1)],
    ['back to the list', GUARD.backToList, (h) => h.result.current.ops.back()],
  ];

  it.each(operations)('%s asks "%s" and a refusal changes nothing', async (_name, message, run) => {
    const hook = setup();
    await dirtyOpenNote(hook);
    const before = hook.result.current.state;
    confirm.mockResolvedValue(false);
    await act(() => run(hook));
    expect(confirm).toHaveBeenCalledTimes(1);
    expect(confirm.mock.calls[0][0]).toMatchObject({ title: '放弃未保存更改？', message, confirmLabel: '继续' });
    expect(hook.result.current.state).toBe(before);
    expect(fetchNote).not.toHaveBeenCalled();
  });

  it('asks nothing while the draft is clean, also for an untouched new note', async () => {
    const hook = setup();
    await act(() => hook.result.current.ops.newNote());
    await act(() => hook.result.current.ops.switchView('recent', { fromTab: true }));
    await act(() => hook.result.current.ops.openById('n2'));
    expect(confirm).not.toHaveBeenCalled();
    expect(openNoteOf(hook.result.current.state)?.id).toBe('n2');
  });

  it('goes through when confirmed', async () => {
    const hook = setup();
    await dirtyOpenNote(hook);
    confirm.mockResolvedValue(true);
    await act(() => hook.result.current.ops.pickDate('2026-01-03'));
    expect(hook.result.current.state).toMatchObject({ editor: { kind: 'none' }, selectedDate: '2026-01-03', view: 'day' });
    expect(hook.result.current.dirty).toBe(false);
  });

  it('moving to the recycle bin asks the guard first, then the danger confirmation', async () => {
    const hook = setup();
    await dirtyOpenNote(hook);
    confirm.mockResolvedValueOnce(true).mockResolvedValueOnce(false);
    await act(() => hook.result.current.ops.moveToTrash());
    expect(confirm.mock.calls.map((c) => c[0].message)).toEqual([GUARD.moveToTrash, '将「旧标题」移入回收站？']);
    expect(confirm.mock.calls[1][0]).toMatchObject({ title: '移入回收站？', confirmLabel: '移入回收站', tone: 'danger' });
    expect(openNoteOf(hook.result.current.state)?.id).toBe('n1');
  });

  it('a failed read by id only sets the message line', async () => {
    const hook = setup();
    await act(() => hook.result.current.ops.switchView('search'));
    const before = hook.result.current.state;
    // A refusal (not a failure of reach) has no local fallback.
    fetchNote.mockRejectedValue(new ApiError(404, '笔记不存在'));
    await act(() => hook.result.current.ops.openById('gone'));
    expect(hook.result.current.state).toEqual({ ...before, message: '笔记不存在' });
  });
});

describe('restoring from the recycle bin', () => {
  it('writes the restored note to the offline cache', async () => {
    const { freshOfflineDb } = await import('../offline/testing/setup');
    const db = freshOfflineDb();
    const today = new Date().toISOString().slice(0, 10);
    const trashed = { ...note, note_date: today, deleted_at: '2026-01-11T00:00:00Z' };
    restoreNoteFromTrash.mockResolvedValue({ ...trashed, rev: 4, deleted_at: null });
    const hook = setup();
    await act(() => hook.result.current.ops.toggleTrash());
    await act(() => hook.result.current.ops.openFromList(trashed));
    await act(() => hook.result.current.ops.restore());
    expect(openNoteOf(hook.result.current.state)).toMatchObject({ id: 'n1', rev: 4 });
    expect(await db.notes.get('u1:n1')).toMatchObject({ id: 'n1', rev: 4, deleted_at: null, userId: 'u1' });
  });
});
