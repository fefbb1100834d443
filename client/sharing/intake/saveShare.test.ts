import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { signedInAgainstFakeService } from '../../offline/testing/signedIn';
import { QueryClient } from '@tanstack/react-query';
import type { FakeNoteService } from '../../offline/testing/fakeService';

vi.mock('../../core/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../core/api')>();
  return { ...original, apiRequest: vi.fn() };
});

import type { NoteRecord } from '../../core/notes';
import { normaliseDrafts } from '../../offline/drafts';
import { setFullCopySource } from '../../offline/seams';
import { setSyncEditorPort, type SyncEditorPort } from '../../offline/syncNow';
import type { ConvertedShare } from './convert';
import { appendShareToNote, QUEUED_NOTICE, ShareSaveError, type SaveContext } from './saveShare';

const A = 'acct-1';
let service: FakeNoteService;
let client: QueryClient;

const shared: ConvertedShare = {
  title: '摘录',
  body_md: '\u2800\n\n接收自 浏览器 的分享\n\n新的一段',
  note_date: '2026-01-05',
  text: '新的一段',
  imageCount: 0,
} as ConvertedShare;
const appended = '已有的内容\n\n\u2800\n\n接收自 浏览器 的分享\n\n新的一段';

function ctx(offline: boolean): SaveContext {
  return { account: A, client, offline, openNoteBusy: () => false };
}

/** The main window as the intake reaches it: the open note and what the editor holds. */
function openInMainWindow(note: NoteRecord, editorBody = note.body_md) {
  const port = {
    snapshot: () => ({ openNote: note, values: { title: note.title, body_md: editorBody, note_date: note.note_date } }),
    openSaved: vi.fn(),
    rebase: vi.fn(),
    draftDropped: vi.fn(),
  } satisfies SyncEditorPort;
  setSyncEditorPort(port);
  return port;
}

/** The desktop's full local copy holding `notes`: they are editable offline. */
function heldInFullCopy(...notes: NoteRecord[]) {
  setFullCopySource({
    hasBaseline: async () => true,
    noteList: async () => notes,
    writeNote: async () => true,
    note: async (_account, id) => notes.find((n) => n.id === id) ?? null,
    incrementalSync: async () => ({ ok: true }),
  });
}

async function refusal(promise: Promise<unknown>): Promise<string | null> {
  return promise.then(
    () => null,
    (error: unknown) => (error instanceof ShareSaveError ? error.message : `unexpected ${String(error)}`),
  );
}

beforeEach(() => {
  ({ service, client } = signedInAgainstFakeService(A));
});

afterEach(() => {
  setSyncEditorPort(null);
  setFullCopySource(null);
});

describe('appending a share offline', () => {
  it('queues the change and shows it in the open note and its clean editor', async () => {
    const n = service.seed({ title: '读书摘录', body_md: '已有的内容', note_date: '2026-01-05' });
    heldInFullCopy(n);
    const port = openInMainWindow(n);
    expect(await appendShareToNote(ctx(true), shared, n.id)).toBe(QUEUED_NOTICE);
    expect(await normaliseDrafts(A)).toMatchObject([{ noteId: n.id, baseRev: 1, payload: { title: '读书摘录', body_md: appended } }]);
    expect(port.openSaved).toHaveBeenCalledWith(expect.objectContaining({ id: n.id, body_md: appended, offline_draft: true }));
    expect(port.rebase).not.toHaveBeenCalled();
    expect(service.requests.filter((r) => r.method === 'PATCH')).toEqual([]);
  });

  it('leaves a dirty editor its text and moves only the open record', async () => {
    const n = service.seed({ title: '读书摘录', body_md: '已有的内容', note_date: '2026-01-05' });
    heldInFullCopy(n);
    const port = openInMainWindow(n, '已有的内容，正在改');
    expect(await appendShareToNote(ctx(true), shared, n.id)).toBe(QUEUED_NOTICE);
    expect(port.rebase).toHaveBeenCalledWith(expect.objectContaining({ id: n.id, body_md: appended, offline_draft: true }));
    expect(port.openSaved).not.toHaveBeenCalled();
  });

  it('refuses a note this device cannot edit offline', async () => {
    const n = service.seed({ title: '读书摘录', body_md: '已有的内容', note_date: '2026-01-05' });
    const { cacheNote } = await import('../../offline/cache');
    await cacheNote(A, n, new Date('2026-01-06T12:00:00'));
    const port = openInMainWindow(n);
    expect(await refusal(appendShareToNote(ctx(true), shared, n.id))).toBe('当前离线模式不支持修改这条笔记，请联网后再追加。');
    expect(await normaliseDrafts(A)).toEqual([]);
    expect(port.openSaved).not.toHaveBeenCalled();
  });
});

describe('appending a share online', () => {
  it('updates the note on its revision and shows the answer in the open note', async () => {
    const n = service.seed({ title: '读书摘录', body_md: '已有的内容', note_date: '2026-01-05' });
    const port = openInMainWindow(n);
    expect(await appendShareToNote(ctx(false), shared, n.id)).toBeNull();
    expect(service.notes.get(n.id)).toMatchObject({ rev: 2, body_md: appended, title: '读书摘录' });
    expect(port.openSaved).toHaveBeenCalledWith(expect.objectContaining({ id: n.id, rev: 2, body_md: appended }));
  });

  it.each([
    ["a 409 is the intake's own text, not a conflict", 'conflict', '目标笔记刚刚被修改。分享内容仍保留，请再次点击追加，以最新版本重试。'],
    [
      'a lost connection on a note not editable offline is not queued',
      'transient',
      '网络中断，目标笔记不支持离线编辑。分享内容仍保留，请联网后重试。',
    ],
  ] as const)('%s', async (_name, fault, text) => {
    const n = service.seed({ title: '读书摘录', body_md: '已有的内容', note_date: '2026-01-05' });
    const port = openInMainWindow(n);
    // The note is read first; the update is what fails.
    service.fault = (request) => {
      if (request.method !== 'PATCH') return 'none';
      if (fault === 'transient') return 'transient';
      service.editElsewhere(n.id, { title: 'theirs' });
      return 'none';
    };
    expect(await refusal(appendShareToNote(ctx(false), shared, n.id))).toBe(text);
    expect(await normaliseDrafts(A)).toEqual([]);
    expect(port.openSaved).not.toHaveBeenCalled();
    expect(port.rebase).not.toHaveBeenCalled();
  });

  it('a lost connection on a note editable offline queues the change with the queued notice', async () => {
    const n = service.seed({ title: '读书摘录', body_md: '已有的内容', note_date: '2026-01-05' });
    heldInFullCopy(n);
    const port = openInMainWindow(n);
    service.fault = (request) => (request.method === 'PATCH' ? 'transient' : 'none');
    expect(await appendShareToNote(ctx(false), shared, n.id)).toBe(QUEUED_NOTICE);
    expect(await normaliseDrafts(A)).toMatchObject([{ noteId: n.id, baseRev: 1, payload: { body_md: appended } }]);
    expect(port.openSaved).toHaveBeenCalledWith(expect.objectContaining({ body_md: appended, offline_draft: true }));
  });
});
