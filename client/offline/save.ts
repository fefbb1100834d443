import { ApiError, errorMessage, isTransientFailure } from '../core/api';
import { createNote, EMPTY_TITLE_TEXT, refreshNoteViews, updateNote } from '../core/notes';
import type { EditorSave, EditorSaveEffects, EditorSaveInput } from './saveContract';
import { cacheNote } from './cache';
import { localDateText } from './dates';
import { openOfflineDb, openedOfflineDb } from '../core/offlineDb';
import { enqueueDraft, enqueueTargetOf, placeholderRecord } from './drafts';
import { draftsKey, offlineNotesKey } from './keys';
import { isImageRefusal, uploadPayloadImages } from './replay';
import { todoQueueHooks, writeToFullCopy } from './seams';
import { syncNow } from './syncNow';
import type { NotePayload, NoteRecord } from './types';

export const TITLE_REQUIRED = EMPTY_TITLE_TEXT;
export const TITLE_REQUIRED_AUTO = '标题不能为空，自动保存未完成';
export const AUTOSAVE_RUNNING = '正在自动保存…';
export const AUTOSAVE_DONE = '自动保存完成';
export const AUTOSAVE_FAILED = '自动保存失败，请检查后手动重试';
export const AUTOSAVE_CONFLICT = '检测到版本冲突，草稿已保留';
export const AUTOSAVED_TO_QUEUE = '已自动保存到本地草稿队列';
export const SAVED_TO_QUEUE = '已存入本地草稿队列，联网后同步';
export const CREATE_QUEUED_FEEDBACK = '当前无法连接服务端，笔记已保存在本地草稿队列。';
export const UPDATE_QUEUED_FEEDBACK = '当前无法连接服务端，更改已保存在本地草稿队列。';

/** Whether the open record already has a queued draft (by note id, or for a draft view by its key). */
export async function hasQueuedDraft(account: string, record: NoteRecord): Promise<boolean> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  const rows = await db.drafts.where('userId').equals(account).toArray();
  return rows.some(
    (d) =>
      d.noteId === record.id ||
      (Boolean(record.offline_draft) && record.client_draft_id != null && d['clientDraftId'] === record.client_draft_id),
  );
}

async function refreshLocalEntries(input: EditorSaveInput): Promise<void> {
  await Promise.all([
    input.client.invalidateQueries({ queryKey: draftsKey(input.account) }),
    input.client.invalidateQueries({ queryKey: offlineNotesKey(input.account) }),
  ]);
}

/** The open record with the queued values laid over it. */
function queuedView(record: NoteRecord, payload: NotePayload, clientDraftId: string): NoteRecord {
  return { ...record, ...payload, client_draft_id: clientDraftId, offline_draft: true };
}

/** Writes an accepted note into the local stores; true when the full copy holds it. */
async function storeLocally(account: string, note: NoteRecord): Promise<boolean> {
  try {
    await cacheNote(account, note);
    return await writeToFullCopy(account, note);
  } catch (error) {
    // The service already holds the change; a failing local store must not
    // turn the save into a failure.
    console.warn('local note store failed', error);
    return false;
  }
}

/** Whether the save still belongs to the session's account. */
function current(input: EditorSaveInput): boolean {
  return input.stillCurrent ? input.stillCurrent() : true;
}

/** Thrown when the account changed under a save: it ends without a trace. */
export class AccountChanged extends Error {}

function ensureCurrent(input: EditorSaveInput): void {
  if (!current(input)) throw new AccountChanged();
}

async function queueNewNote(input: EditorSaveInput, fx: EditorSaveEffects, payload: NotePayload, draftId: string) {
  ensureCurrent(input);
  const draft = await enqueueDraft(input.account, null, null, draftId, payload);
  fx.saved(placeholderRecord(draft), input.draft, true, draftId);
  await refreshLocalEntries(input);
}

async function queueChange(input: EditorSaveInput, fx: EditorSaveEffects, record: NoteRecord, payload: NotePayload) {
  ensureCurrent(input);
  const target = enqueueTargetOf(record);
  const draft = await enqueueDraft(input.account, target.noteId, target.baseRev, target.clientDraftId, payload);
  fx.saved(queuedView(record, payload, draft.clientDraftId), input.draft, false, null);
  await refreshLocalEntries(input);
}

/**
 * The editor's save (manual or autosave): to the service when it can be
 * reached, into the draft queue in offline mode, when the note already has
 * a queued draft (never saved past it), and when the service cannot be
 * reached; a 409 opens the version conflict. Text typed under one account
 * is never sent or stored under another: the save stops without a trace
 * once the account it began under is no longer the session's.
 */
export const saveNote: EditorSave = async (input, fx) => {
  try {
    await save(input, fx);
  } catch (error) {
    if (!(error instanceof AccountChanged) || input.shareAppend) throw error;
  }
};

const save: EditorSave = async (input, fx) => {
  const { account, openNote, auto } = input;
  ensureCurrent(input);
  const title = input.draft.title.trim();
  const share = Boolean(input.shareAppend);
  if (!title) {
    if (share) throw new Error(TITLE_REQUIRED);
    if (auto) fx.status(TITLE_REQUIRED_AUTO);
    else fx.message(TITLE_REQUIRED);
    return;
  }
  const payload: NotePayload = { title, body_md: input.draft.body_md, note_date: input.draft.note_date };
  const queuedStatus = auto ? AUTOSAVED_TO_QUEUE : SAVED_TO_QUEUE;
  const isNew = input.newNote || !openNote;

  try {
    if (isNew && input.offline) {
      await queueNewNote(input, fx, payload, fx.draftId());
      fx.status(queuedStatus);
      return;
    }
    // A note made offline and not yet known to be created has no service id
    // to update: its text goes through the queue, whose replay creates it
    // under its idempotency key (or finds the note that key made).
    const localOnly = !isNew && enqueueTargetOf(openNote!).noteId === null;
    if (!isNew && (input.offline || localOnly || (await hasQueuedDraft(account, openNote!)))) {
      await queueChange(input, fx, openNote!, payload);
      if (!share) fx.status(queuedStatus);
      if (!input.offline) void syncNow({ account, client: input.client });
      return;
    }
  } catch (error) {
    if (error instanceof AccountChanged || share) throw error;
    if (auto) fx.status(AUTOSAVE_FAILED);
    else fx.message(errorMessage(error));
    return;
  }

  const draftId = isNew ? fx.draftId() : null;
  try {
    if (isNew) {
      ensureCurrent(input);
      const sent = await uploadPayloadImages(account, `draft:${draftId}`, payload);
      ensureCurrent(input);
      const note = await createNote({ ...sent, client_draft_id: draftId! });
      const editable = await storeLocally(account, note);
      fx.saved(editable ? { ...note, offline_editable: true } : note, input.draft, true, draftId);
      await refreshNoteViews(input.client, [note.note_date]);
    } else {
      const record = openNote!;
      ensureCurrent(input);
      const sent = await uploadPayloadImages(account, `note:${record.id}`, payload);
      ensureCurrent(input);
      const note = await updateNote(record.id, { expected_rev: record.rev, completion_date: localDateText(), ...sent });
      const editable = (await storeLocally(account, note)) || Boolean(record.offline_editable);
      await todoQueueHooks()?.rebaseUntried(account, note.id, note.rev);
      fx.saved(editable ? { ...note, offline_editable: true } : note, input.draft, false, null);
      await refreshNoteViews(input.client, [record.note_date, note.note_date]);
      await input.client.invalidateQueries({ queryKey: offlineNotesKey(account) });
    }
    if (auto) fx.status(AUTOSAVE_DONE);
  } catch (error) {
    if (error instanceof AccountChanged) throw error;
    // A share append is queued only for a note the device may edit offline.
    if (share && (!isTransientFailure(error) || isImageRefusal(error) || isNew || !openNote!.offline_editable)) throw error;
    if (isTransientFailure(error) && !isImageRefusal(error)) {
      try {
        if (isNew) {
          await queueNewNote(input, fx, payload, draftId!);
          fx.message(CREATE_QUEUED_FEEDBACK);
        } else {
          await queueChange(input, fx, openNote!, payload);
          if (!share) fx.message(UPDATE_QUEUED_FEEDBACK);
        }
        if (auto) fx.status(SAVED_TO_QUEUE);
      } catch (queueError) {
        if (queueError instanceof AccountChanged || share) throw queueError;
        if (auto) fx.status(AUTOSAVE_FAILED);
        else fx.message(errorMessage(queueError));
      }
      return;
    }
    if (error instanceof ApiError && error.status === 409 && !isNew) {
      fx.conflict(openNote!.id);
      if (auto) fx.status(AUTOSAVE_CONFLICT);
      return;
    }
    if (auto) fx.status(AUTOSAVE_FAILED);
    else fx.message(errorMessage(error));
  }
};
