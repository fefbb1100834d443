import { describe, expect, it } from 'vitest';
import type { NoteRecord } from '../core/notes';
import type { DraftRecord } from '../offline/types';
import { effectOfOtherTabDraft } from './draftFromOtherTab';
import { initialNavState, type NavState } from './navigation';

const note: NoteRecord = {
  id: 'n1',
  title: '标题',
  body_md: '原文',
  note_date: '2026-01-05',
  source: 'text',
  pinned: false,
  rev: 3,
  created_at: '2026-01-01T00:00:00Z',
  updated_at: '2026-01-01T00:00:00Z',
  deleted_at: null,
};

const draft = (fields: Partial<DraftRecord> = {}): DraftRecord => ({
  id: 'a:draft:k',
  userId: 'a',
  clientDraftId: 'k',
  noteId: 'n1',
  baseRev: 3,
  payload: { title: '标题', body_md: '另一个标签页的文字', note_date: '2026-01-05' },
  status: 'pending',
  createdAt: '2026-01-05T00:00:00Z',
  updatedAt: '2026-01-05T00:00:01Z',
  lastError: null,
  latest: null,
  ...fields,
});

function editing(open: NoteRecord, body: string): NavState {
  return { ...initialNavState('2026-01-05', false), view: 'day', editor: { kind: 'open', note: open }, draft: { title: open.title, body_md: body, note_date: open.note_date } };
}

describe('a draft queued by another tab', () => {
  it('shows a conflict when this tab holds unsaved text of the note', () => {
    const effect = effectOfOtherTabDraft(editing(note, '这个标签页的文字'), draft());
    expect(effect.kind).toBe('conflict');
    if (effect.kind !== 'conflict') return;
    expect(effect.conflict).toMatchObject({ noteId: 'n1', loading: false, loadError: null });
    expect(effect.conflict.latest).toMatchObject({ id: 'n1', rev: 3, body_md: '另一个标签页的文字', offline_draft: true });
  });

  it('shows a conflict when the text this tab queued was replaced', () => {
    const mine = { ...note, body_md: '这个标签页排队的文字', offline_draft: true, client_draft_id: 'k' } as NoteRecord;
    expect(effectOfOtherTabDraft(editing(mine, mine.body_md), draft()).kind).toBe('conflict');
  });

  it('shows the queued text when this tab has nothing of its own', () => {
    const effect = effectOfOtherTabDraft(editing(note, note.body_md), draft());
    expect(effect).toMatchObject({ kind: 'show', note: { id: 'n1', body_md: '另一个标签页的文字' } });
  });

  it.each([
    ['another note', draft({ noteId: 'n2', clientDraftId: 'z' })],
    ['the same text', draft({ payload: { title: '标题', body_md: '这个标签页的文字', note_date: '2026-01-05' } })],
  ])('does nothing for %s', (_name, d) => {
    expect(effectOfOtherTabDraft(editing(note, '这个标签页的文字'), d)).toEqual({ kind: 'none' });
  });

  it('matches a note made offline by its draft key', () => {
    const placeholder = { ...note, id: 'offline-k', client_draft_id: 'k', offline_draft: true } as NoteRecord;
    const effect = effectOfOtherTabDraft(editing(placeholder, '这个标签页的文字'), draft({ noteId: null, baseRev: null }));
    expect(effect).toMatchObject({ kind: 'conflict', conflict: { noteId: 'offline-k', latest: { id: 'offline-k' } } });
  });
});
