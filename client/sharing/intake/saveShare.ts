// Saving a taken-over share: as a new note, or appended to the end of an
// existing one. Offline, and when the service cannot be reached, the change
// goes into the draft queue and is sent later.

import type { QueryClient } from '@tanstack/react-query';
import { ApiError, errorMessage, isTransientFailure } from '../../core/api';
import { createNote, fetchNote, isLocalDraftId, refreshNoteViews, type NoteRecord } from '../../core/notes';
import { enqueueDraft, localNote, normaliseDrafts } from '../../offline';
import { samePayload } from '../../offline/drafts';
import { saveNote } from '../../offline/save';
import type { EditorSaveEffects } from '../../offline/saveContract';
import { syncEditorPort } from '../../offline/syncNow';
import { fullCopySource } from '../../offline/seams';
import { draftsKey, offlineNotesKey } from '../../offline/keys';
import { uploadPayloadImages } from '../../offline/replay';
import type { ConvertedShare } from './convert';

export const QUEUED_NOTICE = '分享已存入本地草稿队列，联网后同步。';

/** A refusal to save, with the text the dialog shows. */
export class ShareSaveError extends Error {}

export interface SaveContext {
  account: string;
  client: QueryClient;
  offline: boolean;
  /** Whether the note open in the main window is this one and dirty, saving or in conflict. */
  openNoteBusy(noteId: string): boolean;
  /** False once the account the save began under is no longer the session's. */
  stillCurrent?: () => boolean;
}

async function refreshLocal(ctx: SaveContext): Promise<void> {
  await Promise.all([
    ctx.client.invalidateQueries({ queryKey: draftsKey(ctx.account) }),
    ctx.client.invalidateQueries({ queryKey: offlineNotesKey(ctx.account) }),
  ]);
}

function queuedDrafts(account: string) {
  return normaliseDrafts(account);
}

/**
 * The note as this device holds it: from the desktop's full local copy,
 * which makes it editable offline, else from the offline cache with its
 * queued draft laid over it.
 */
async function heldNote(account: string, noteId: string): Promise<NoteRecord | null> {
  const full = fullCopySource();
  if (full?.note && (await full.hasBaseline(account))) {
    const note = await full.note(account, noteId);
    if (note) return { ...note, offline_editable: true };
  }
  return localNote(account, noteId);
}

/** Saves as a new note; answers the notice to show, or null. */
export async function saveShareAsNote(ctx: SaveContext, share: ConvertedShare): Promise<string | null> {
  const key = crypto.randomUUID();
  const payload = { title: share.title, body_md: share.body_md, note_date: share.note_date };
  if (ctx.offline) {
    await enqueueDraft(ctx.account, null, null, key, payload);
    await refreshLocal(ctx);
    return QUEUED_NOTICE;
  }
  try {
    const sent = await uploadPayloadImages(ctx.account, `draft:${key}`, payload);
    const note = await createNote({ ...sent, client_draft_id: key });
    await refreshNoteViews(ctx.client, [note.note_date]);
    return null;
  } catch (error) {
    if (isTransientFailure(error)) {
      await enqueueDraft(ctx.account, null, null, key, payload);
      await refreshLocal(ctx);
      return QUEUED_NOTICE;
    }
    throw new ShareSaveError(errorMessage(error));
  }
}

/** The body of a note with a share appended to it. */
export function appendedBody(base: string, shared: string): string {
  if (!shared) return base;
  if (!base) return shared;
  const tail = shared.replace(/^\n\n/, '');
  if (base.endsWith('\n\n')) return base + tail;
  if (base.endsWith('\n')) return `${base}\n${tail}`;
  return `${base}\n\n${tail}`;
}

/** Appends to note `noteId`; answers the notice to show, or null. */
export async function appendShareToNote(ctx: SaveContext, share: ConvertedShare, noteId: string): Promise<string | null> {
  if (ctx.openNoteBusy(noteId)) throw new ShareSaveError('请先保存当前笔记的更改或解决版本冲突，再追加分享。');
  if ((await queuedDrafts(ctx.account)).some((d) => d.noteId === noteId))
    throw new ShareSaveError('目标笔记有尚未同步的本地草稿，请先同步后再追加。');

  let offline = ctx.offline;
  let target: NoteRecord | null;
  if (offline) {
    target = await heldNote(ctx.account, noteId);
    if (!target) throw new ShareSaveError('目标笔记未缓存，当前离线时无法追加。');
  } else {
    try {
      const fresh = await fetchNote(noteId);
      const local = await heldNote(ctx.account, noteId).catch(() => null);
      target = { ...fresh, offline_editable: Boolean(local?.offline_editable) };
    } catch (error) {
      if (!isTransientFailure(error)) throw new ShareSaveError(errorMessage(error));
      target = await heldNote(ctx.account, noteId);
      if (!target) throw new ShareSaveError('目标笔记未缓存，当前无法连接服务端时不能追加。');
      if (!target.offline_editable)
        throw new ShareSaveError('网络中断，目标笔记不支持离线编辑。分享内容仍保留，请联网后重试。');
      offline = true;
    }
  }
  if (target.offline_draft || isLocalDraftId(target.id))
    throw new ShareSaveError('请先同步本地新建笔记，再将分享追加到其中。');
  if (offline && !target.offline_editable) throw new ShareSaveError('当前离线模式不支持修改这条笔记，请联网后再追加。');

  const payload = { title: target.title, note_date: target.note_date, body_md: appendedBody(target.body_md, share.body_md) };
  let stored: NoteRecord | null = null;
  const effects: EditorSaveEffects = {
    draftId: () => {
      throw new Error('a share append never makes a new note');
    },
    saved: (note) => {
      stored = note;
      showInOpenNote(note);
    },
    message: () => undefined,
    status: () => undefined,
    conflict: () => undefined,
  };
  try {
    // The editor's own save, flagged as a share append: offline it queues
    // the change, online it updates the note on its revision.
    await saveNote(
      {
        account: ctx.account,
        openNote: target,
        newNote: false,
        draft: payload,
        selectedDate: target.note_date,
        offline,
        auto: false,
        client: ctx.client,
        stillCurrent: ctx.stillCurrent,
        shareAppend: true,
      },
      effects,
    );
  } catch (error) {
    if (isTransientFailure(error) && !target.offline_editable)
      throw new ShareSaveError('网络中断，目标笔记不支持离线编辑。分享内容仍保留，请联网后重试。');
    if (error instanceof ApiError && error.status === 409)
      throw new ShareSaveError('目标笔记刚刚被修改。分享内容仍保留，请再次点击追加，以最新版本重试。');
    throw new ShareSaveError(errorMessage(error));
  }
  // Queued (offline, or the service could not be reached): the saved record is the draft's view.
  return (stored as NoteRecord | null)?.offline_draft ? QUEUED_NOTICE : null;
}

/**
 * Shows a saved or queued version of the note open in the main window: the
 * record always, its text in the editor only while the editor holds nothing
 * of its own. A version that reached the service leaves a dirty editor
 * alone, so that its next save meets the new revision as a conflict.
 */
function showInOpenNote(note: NoteRecord): void {
  const port = syncEditorPort();
  const view = port?.snapshot();
  const open = view?.openNote;
  if (!port || !view || !open || open.id !== note.id) return;
  const own = { title: open.title, body_md: open.body_md ?? '', note_date: open.note_date };
  if (samePayload(view.values, own)) port.openSaved(note);
  else if (note.offline_draft) port.rebase(note);
}
