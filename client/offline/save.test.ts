import { beforeEach, describe, expect, it, vi } from 'vitest';
import { signedInAgainstFakeService } from './testing/signedIn';
import { QueryClient } from '@tanstack/react-query';
import { note } from './testing/setup';
import type { FakeNoteService } from './testing/fakeService';

vi.mock('../core/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../core/api')>();
  return { ...original, apiRequest: vi.fn() };
});

import type { EditorSaveEffects, EditorSaveInput } from './saveContract';
import { enqueueDraft, normaliseDrafts } from './drafts';
import {
  AUTOSAVE_CONFLICT,
  AUTOSAVE_DONE,
  AUTOSAVED_TO_QUEUE,
  SAVED_TO_QUEUE,
  TITLE_REQUIRED,
  TITLE_REQUIRED_AUTO,
  UPDATE_QUEUED_FEEDBACK,
  CREATE_QUEUED_FEEDBACK,
  saveNote,
} from './save';
import { syncNow } from './syncNow';
import { shouldAutosave } from './autosave';
import type { NoteRecord } from './types';

const A = 'acct-1';
let service: FakeNoteService;
let client: QueryClient;

function effects(draftId = 'new-key') {
  const calls = {
    saved: [] as { note: NoteRecord; wasNew: boolean; draftId: string | null }[],
    message: [] as (string | null)[],
    status: [] as string[],
    conflict: [] as string[],
  };
  const fx: EditorSaveEffects = {
    draftId: () => draftId,
    saved: (n, _sent, wasNew, id) => void calls.saved.push({ note: n, wasNew, draftId: id }),
    message: (t) => void calls.message.push(t),
    status: (t) => void calls.status.push(t),
    conflict: (id) => void calls.conflict.push(id),
  };
  return { fx, calls };
}

function input(fields: Partial<EditorSaveInput>): EditorSaveInput {
  return {
    account: A,
    openNote: null,
    newNote: true,
    draft: { title: '标题', body_md: '正文', note_date: '2026-01-05' },
    selectedDate: '2026-01-05',
    offline: false,
    auto: false,
    client,
    ...fields,
  };
}

beforeEach(() => {
  ({ service, client } = signedInAgainstFakeService(A));
});

describe('saveNote', () => {
  it.each([
    [false, TITLE_REQUIRED, 'message'],
    [true, TITLE_REQUIRED_AUTO, 'status'],
  ] as const)('an empty title stops the save (auto %s)', async (auto, text, where) => {
    const { fx, calls } = effects();
    await saveNote(input({ auto, draft: { title: '   ', body_md: '', note_date: '2026-01-05' } }), fx);
    expect(calls[where]).toEqual([text]);
    expect(service.requests).toEqual([]);
  });

  it('a new note saved twice offline is one draft with one key; syncing creates one note', async () => {
    const first = effects();
    await saveNote(input({ offline: true, auto: true }), first.fx);
    const second = effects();
    await saveNote(input({ offline: true, draft: { title: '标题二', body_md: '', note_date: '2026-01-05' } }), second.fx);
    expect(first.calls.status).toEqual([AUTOSAVED_TO_QUEUE]);
    expect(second.calls.status).toEqual([SAVED_TO_QUEUE]);
    expect(first.calls.saved[0]).toMatchObject({ wasNew: true, draftId: 'new-key', note: { id: 'offline-new-key', offline_draft: true, rev: 1 } });
    expect(await normaliseDrafts(A)).toHaveLength(1);
    await syncNow({ account: A, client });
    expect([...service.notes.values()].map((n) => [n.title, n.client_draft_id])).toEqual([['标题二', 'new-key']]);
  });

  it('an open note with a queued draft is merged into it and synced, never saved past it', async () => {
    const n = service.seed({ title: 'v1', note_date: '2026-01-05' });
    await enqueueDraft(A, n.id, 1, null, { title: 'offline edit', body_md: '', note_date: '2026-01-05' });
    const { fx, calls } = effects();
    const open = { ...n, title: 'offline edit', offline_draft: true } as NoteRecord;
    await saveNote(input({ newNote: false, openNote: open, draft: { title: 'online edit', body_md: '', note_date: '2026-01-05' } }), fx);
    expect(calls.saved[0].note).toMatchObject({ id: n.id, title: 'online edit', offline_draft: true });
    await vi.waitFor(() => expect(service.notes.get(n.id)).toMatchObject({ title: 'online edit', rev: 2 }));
    expect(service.requests.filter((r) => r.method === 'PATCH').map((r) => r.body?.expected_rev)).toEqual([1]);
  });

  it('an update that cannot reach the service is queued on the record it was based on', async () => {
    const n = service.seed({ title: 'v1', note_date: '2026-01-05' });
    service.fault = () => 'transient';
    const { fx, calls } = effects();
    await saveNote(input({ newNote: false, openNote: n, auto: true, draft: { title: ' v2 ', body_md: 'x', note_date: '2026-01-05' } }), fx);
    expect(calls.message).toEqual([UPDATE_QUEUED_FEEDBACK]);
    expect(calls.status).toEqual([SAVED_TO_QUEUE]);
    expect(await normaliseDrafts(A)).toMatchObject([{ noteId: n.id, baseRev: 1, payload: { title: 'v2', body_md: 'x' } }]);
  });

  it('a create that cannot reach the service is queued under the kept key and opened as its placeholder', async () => {
    service.fault = () => 'server-error';
    const { fx, calls } = effects('kept');
    await saveNote(input({}), fx);
    expect(calls.message).toEqual([CREATE_QUEUED_FEEDBACK]);
    expect(calls.saved[0]).toMatchObject({ wasNew: true, draftId: 'kept', note: { id: 'offline-kept' } });
    expect(await normaliseDrafts(A)).toMatchObject([{ clientDraftId: 'kept', noteId: null, baseRev: null }]);
  });

  it('a 409 opens the editor conflict and keeps the text; autosave says so', async () => {
    const n = service.seed({ title: 'v1', note_date: '2026-01-05' });
    service.editElsewhere(n.id, { title: 'theirs' });
    const { fx, calls } = effects();
    await saveNote(input({ newNote: false, openNote: n, auto: true }), fx);
    expect(calls.conflict).toEqual([n.id]);
    expect(calls.status).toEqual([AUTOSAVE_CONFLICT]);
    expect(await normaliseDrafts(A)).toEqual([]);
  });

  it('a successful update caches the answer and reports autosave done', async () => {
    const n = service.seed({ title: 'v1', note_date: '2026-01-05' });
    const { fx, calls } = effects();
    await saveNote(input({ newNote: false, openNote: n, auto: true }), fx);
    expect(calls.status).toEqual([AUTOSAVE_DONE]);
    expect(calls.saved[0].note).toMatchObject({ id: n.id, rev: 2, title: '标题' });
  });
});

describe('saveNote flagged as a share append', () => {
  const appended = { title: 'v1', body_md: 'old\n\nshared', note_date: '2026-01-05' };

  it.each([
    ['a 409', 'conflict', false, 409],
    ['a transient failure on a note not editable offline', 'transient', false, 0],
  ] as const)('%s is thrown to the caller: no conflict, no queue, no feedback', async (_name, fault, editable, status) => {
    const n = service.seed({ title: 'v1', note_date: '2026-01-05' });
    if (fault === 'conflict') service.editElsewhere(n.id, { title: 'theirs' });
    else service.fault = () => 'transient';
    const { fx, calls } = effects();
    const thrown = await saveNote(
      input({ newNote: false, openNote: { ...n, offline_editable: editable }, draft: appended, shareAppend: true }),
      fx,
    ).then(
      () => null,
      (error: unknown) => error,
    );
    expect(thrown).toBeTruthy();
    if (status) expect(thrown).toMatchObject({ status });
    expect(calls).toEqual({ saved: [], message: [], status: [], conflict: [] });
    expect(await normaliseDrafts(A)).toEqual([]);
  });

  it('a transient failure on a note editable offline is queued without touching the feedback line', async () => {
    const n = service.seed({ title: 'v1', note_date: '2026-01-05' });
    service.fault = () => 'transient';
    const { fx, calls } = effects();
    await saveNote(input({ newNote: false, openNote: { ...n, offline_editable: true }, draft: appended, shareAppend: true }), fx);
    expect(calls.message).toEqual([]);
    expect(calls.status).toEqual([]);
    expect(calls.saved[0].note).toMatchObject({ id: n.id, body_md: appended.body_md, offline_draft: true });
    expect(await normaliseDrafts(A)).toMatchObject([{ noteId: n.id, baseRev: 1, payload: appended }]);
  });
});

describe('autosave tick', () => {
  const facts = { dirty: true, saving: false, hasConflict: false, view: 'day' };
  it.each([
    ['dirty note in the day view', facts, false, true],
    ['unchanged editor', { ...facts, dirty: false }, false, false],
    ['a save in flight', { ...facts, saving: true }, false, false],
    ['an open conflict', { ...facts, hasConflict: true }, false, false],
    ['recycle bin', { ...facts, view: 'trash' }, false, false],
    ['todo centre', { ...facts, view: 'todos' }, false, false],
    ['board', { ...facts, view: 'board' }, false, false],
    ['an autosave still running', facts, true, false],
  ])('%s', (_name, f, running, expected) => {
    expect(shouldAutosave(f, running)).toBe(expected);
  });
});
