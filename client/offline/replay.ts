import { ApiError, errorMessage } from '../core/api';
import { createNote, fetchNote, updateNote } from '../core/notes';
import { cacheNote } from './cache';
import { localDateText } from './dates';
import {
  annotateDraftConflict,
  claimDraft,
  finishDraft,
  markDraftConflict,
  normaliseDrafts,
  releaseDraft,
  samePayload,
} from './drafts';
import { hasPastedImages, uploadPastedImages } from '../content/attachments/pastedImages';
import { PASTED_IMAGE_SIZE_MESSAGE } from '../content/attachments/checks';
import { PASTED_IMAGE_INVALID_MESSAGE } from '../content/attachments/pastedImages';
import { writeToFullCopy } from './seams';
import type { DraftRecord, NotePayload, NoteRecord, ReplayResult } from './types';

export const SERVICE_VERSION_READ = '服务端版本已读取，请选择如何处理。';
export const VERSION_CHANGED = '笔记版本已变化，请比较后手动处理。';
export const VERSION_READ_FAILED = '检测到版本冲突，但读取服务端版本失败：';

/** Refusals that turn a queued draft into a conflict for the user. */
const CONFLICT_STATUSES = new Set([404, 413, 415, 422]);

export interface ReplayOptions {
  /** Called for each draft whose content reached the service, with the saved record. */
  onSynced?: (draft: DraftRecord, saved: NoteRecord) => void | Promise<void>;
  /**
   * Called when the service took a draft that was queued again meanwhile:
   * the draft stays, based on the saved record, for the newer text.
   */
  onRebased?: (draft: DraftRecord, saved: NoteRecord) => void | Promise<void>;
  /** False once the session has moved to another account: the pass stops without writing. */
  stillCurrent?: () => boolean;
  /** The platform's online flag. */
  isOnline?: () => boolean;
}

export function platformOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

/** The service's current record of a note. */
export const readNote = fetchNote;

function sendDraft(draft: DraftRecord, payload: NotePayload): Promise<NoteRecord> {
  if (draft.noteId === null) return createNote({ ...payload, client_draft_id: draft.clientDraftId });
  // A draft of a saved note carries the revision it was based on (drafts.ts
  // sets both together); the value goes out as it is stored.
  const expected_rev = draft.baseRev as number;
  return updateNote(draft.noteId, { expected_rev, completion_date: localDateText(), ...payload });
}

/** The payload to send, with pasted images uploaded under `scope`. */
export async function uploadPayloadImages(account: string, scope: string, payload: NotePayload): Promise<NotePayload> {
  if (!hasPastedImages(payload.body_md)) return payload;
  return { ...payload, body_md: await uploadPastedImages(payload.body_md, account, scope) };
}

/** A pasted image that no attempt can upload (too large, not decodable). */
export function isImageRefusal(error: unknown): boolean {
  return (
    !(error instanceof ApiError) &&
    error instanceof Error &&
    (error.message === PASTED_IMAGE_SIZE_MESSAGE || error.message === PASTED_IMAGE_INVALID_MESSAGE)
  );
}

function conflictNoteId(draft: DraftRecord, error: ApiError): string | null {
  if (draft.noteId) return draft.noteId;
  const detail = error.detail as { note_id?: unknown } | undefined;
  const id = detail && typeof detail === 'object' ? detail.note_id : undefined;
  return typeof id === 'string' || typeof id === 'number' ? String(id) : null;
}

/**
 * One pass over the account's draft queue, in queue order. Creations carry
 * their idempotency key and changes their base revision, so a repeated send
 * never applies twice: a 409 whose service version equals what was sent is
 * an earlier answer that got lost. Conflicts stay for the user; the first
 * failure that is not a conflict ends the pass with the draft released.
 */
export async function replayDrafts(account: string, options: ReplayOptions = {}): Promise<ReplayResult> {
  const online = options.isOnline ?? platformOnline;
  const current = options.stillCurrent ?? (() => true);
  const result: ReplayResult = { synced: 0, conflicts: 0, stopped: false };
  const drafts = await normaliseDrafts(account);

  const synced = async (draft: DraftRecord, claimed: DraftRecord, saved: NoteRecord) => {
    await cacheNote(account, saved);
    await writeToFullCopy(account, saved);
    const outcome = await finishDraft(claimed, saved);
    if (outcome !== 'rebased') {
      result.synced += 1;
      await options.onSynced?.(draft, saved);
    } else {
      await options.onRebased?.(draft, saved);
    }
  };

  for (const draft of drafts) {
    if (!online() || !current()) return { ...result, stopped: true };

    if (draft.status === 'conflict') {
      if (draft.noteId && !draft.latest) {
        try {
          const latest = await readNote(draft.noteId);
          if (!current()) return { ...result, stopped: true };
          // A note in the service's recycle bin refuses every change (404):
          // offering it as the version to build on would trap the text. Left
          // without `latest`, the draft can be kept as a new note.
          if (!latest.deleted_at) await annotateDraftConflict(draft, { latest, lastError: SERVICE_VERSION_READ });
        } catch (error) {
          if (!current()) return { ...result, stopped: true };
          await annotateDraftConflict(draft, { latest: null, lastError: errorMessage(error) });
        }
      }
      result.conflicts += 1;
      continue;
    }
    if (draft.status !== 'pending') continue;

    const claimed = await claimDraft(draft.id);
    if (!claimed) continue;

    let uploaded = false;
    let sent: NotePayload = claimed.payload;
    try {
      const scope = claimed.noteId ? `note:${claimed.noteId}` : `draft:${claimed.clientDraftId}`;
      try {
        sent = await uploadPayloadImages(account, scope, claimed.payload);
      } catch (error) {
        // A pasted image the service can never take (too large, not
        // decodable) would hold the whole queue: settle it as a conflict.
        if (isImageRefusal(error)) {
          await markDraftConflict(claimed, { latest: null, lastError: errorMessage(error) });
          result.conflicts += 1;
          continue;
        }
        throw error;
      }
      uploaded = true;
      const saved = await sendDraft(claimed, sent);
      if (!current()) return { ...result, stopped: true };
      await synced(draft, claimed, saved);
    } catch (error) {
      if (!current()) return { ...result, stopped: true };
      if (error instanceof ApiError && error.status === 409 && uploaded) {
        const id = conflictNoteId(claimed, error);
        if (id === null) {
          await markDraftConflict(claimed, { latest: null, lastError: VERSION_CHANGED });
          result.conflicts += 1;
          continue;
        }
        let latest: NoteRecord;
        try {
          latest = await readNote(id);
        } catch (readError) {
          if (!current()) return { ...result, stopped: true };
          await markDraftConflict(claimed, {
            noteId: id,
            latest: null,
            lastError: VERSION_READ_FAILED + errorMessage(readError),
          });
          result.conflicts += 1;
          continue;
        }
        if (!current()) return { ...result, stopped: true };
        if (samePayload(latest, sent)) {
          // The service already holds exactly this text: an earlier answer was lost.
          await synced(draft, claimed, latest);
          continue;
        }
        await markDraftConflict(claimed, {
          noteId: id,
          baseRev: claimed.baseRev ?? latest.rev,
          latest,
          lastError: VERSION_CHANGED,
        });
        result.conflicts += 1;
        continue;
      }
      if (error instanceof ApiError && (CONFLICT_STATUSES.has(error.status) || error.status === 409)) {
        await markDraftConflict(claimed, { latest: null, lastError: errorMessage(error) });
        result.conflicts += 1;
        continue;
      }
      await releaseDraft(claimed);
      return { ...result, stopped: true };
    }
  }
  return result;
}
