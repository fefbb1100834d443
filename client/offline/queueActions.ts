import type { QueryClient } from '@tanstack/react-query';
import type { RequestConfirmation } from '../ui/ConfirmDialog';
import { cacheNote } from './cache';
import { openOfflineDb, openedOfflineDb } from '../core/offlineDb';
import { deleteDraft, deleteDraftIfUnchanged, enqueueDraft, isDraftOf, newClientDraftId, placeholderRecord, replaceDraft } from './drafts';
import { draftsKey, offlineNotesKey } from './keys';
import { localNote } from './localNotes';
import { readNote } from './replay';
import { setSyncMessage, syncEditorPort, syncNow } from './syncNow';
import type { DraftRecord, NoteRecord } from './types';
import { OVERWRITE_SERVICE_TITLE, TAKE_SERVICE_LABEL, TAKE_SERVICE_TITLE } from './conflictTexts';

export const DRAFT_DELETED = '本地草稿已删除。';

export interface QueueActionContext {
  account: string;
  client: QueryClient;
  confirm: RequestConfirmation;
}

async function refresh(ctx: QueueActionContext): Promise<void> {
  await Promise.all([
    ctx.client.invalidateQueries({ queryKey: draftsKey(ctx.account) }),
    ctx.client.invalidateQueries({ queryKey: offlineNotesKey(ctx.account) }),
  ]);
}

/** The open note, when it is this draft's note. */
function openDraftNote(draft: DraftRecord): NoteRecord | null {
  const open = syncEditorPort()?.snapshot()?.openNote ?? null;
  if (!open) return null;
  return isDraftOf(open, draft) ? open : null;
}

async function currentRow(draft: DraftRecord): Promise<DraftRecord | null> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  return ((await db.drafts.get(draft.id)) as unknown as DraftRecord | undefined) ?? null;
}

/** "采用服务端版本": drop the draft, keep the service's version. */
export async function takeServiceVersion(ctx: QueueActionContext, draft: DraftRecord): Promise<boolean> {
  const latest = draft.latest;
  if (!latest) return false;
  const ok = await ctx.confirm({
    title: TAKE_SERVICE_TITLE,
    message: '这会丢弃本地草稿，服务端内容会保留。',
    confirmLabel: TAKE_SERVICE_LABEL,
  });
  if (!ok) return false;
  const wasOpen = openDraftNote(draft);
  // Only the draft the user saw: one queued again with newer text stays.
  if (!(await deleteDraftIfUnchanged(draft))) {
    await refresh(ctx);
    return false;
  }
  await cacheNote(ctx.account, latest);
  if (wasOpen) syncEditorPort()?.openSaved(latest);
  await refresh(ctx);
  setSyncMessage('已采用服务端版本，本地草稿已放弃。');
  return true;
}

/** "确认后用本地草稿覆盖": send the draft again on the service's current revision. */
export async function overwriteWithDraft(ctx: QueueActionContext, draft: DraftRecord): Promise<boolean> {
  const latest = draft.latest;
  if (!latest) return false;
  const ok = await ctx.confirm({
    title: OVERWRITE_SERVICE_TITLE,
    message: `将使用服务端最新版本 v${latest.rev} 作为 base_rev，再提交本地草稿。若期间再次更新，仍会触发冲突。`,
    confirmLabel: '确认覆盖',
    tone: 'danger',
  });
  if (!ok) return false;
  const row = await currentRow(draft);
  if (!row) return false;
  await replaceDraft(row, { baseRev: latest.rev, status: 'pending', latest: null, lastError: null });
  await refresh(ctx);
  await syncNow({ account: ctx.account, client: ctx.client });
  return true;
}

/** "作为新笔记保留": queue the text as a new note under a new idempotency key. */
export async function keepAsNewNote(ctx: QueueActionContext, draft: DraftRecord): Promise<boolean> {
  const ok = await ctx.confirm({
    title: '另存为新笔记？',
    message: '原笔记无法读取。此操作会保留本地内容，并以一个新的幂等 ID 创建笔记，不会覆盖原笔记。',
    confirmLabel: '另存为新笔记',
  });
  if (!ok) return false;
  const wasOpen = openDraftNote(draft);
  const row = (await currentRow(draft)) ?? draft;
  // Queue the copy before dropping the original, so a crash in between
  // leaves the text twice rather than not at all.
  const copy = await enqueueDraft(ctx.account, null, null, newClientDraftId(), row.payload);
  await deleteDraft(draft.id);
  if (wasOpen) syncEditorPort()?.openSaved(placeholderRecord(copy));
  await refresh(ctx);
  await syncNow({ account: ctx.account, client: ctx.client });
  return true;
}

/** "删除草稿". */
export async function deleteQueuedDraft(ctx: QueueActionContext, draft: DraftRecord): Promise<boolean> {
  const ok = await ctx.confirm({
    title: '删除本地草稿？',
    message: '此草稿尚未同步，删除后无法恢复。',
    confirmLabel: '删除草稿',
    tone: 'danger',
  });
  if (!ok) return false;
  const wasOpen = openDraftNote(draft);
  if (!(await deleteDraftIfUnchanged(draft))) {
    await refresh(ctx);
    return false;
  }
  if (wasOpen) await showAfterDrop(ctx, draft);
  await refresh(ctx);
  setSyncMessage(DRAFT_DELETED);
  return true;
}

/** The version of a note to show once its draft is gone: the service's, else the cached one. */
async function versionWithoutDraft(ctx: QueueActionContext, draft: DraftRecord): Promise<NoteRecord | null> {
  if (!draft.noteId) return null;
  if (draft.latest) return draft.latest;
  try {
    const note = await readNote(draft.noteId);
    return note.deleted_at ? null : note;
  } catch {
    return localNote(ctx.account, draft.noteId).catch(() => null);
  }
}

/**
 * The open editor still shows the deleted draft's text: show the note as
 * it stands without it, or close a note that was never created.
 */
async function showAfterDrop(ctx: QueueActionContext, draft: DraftRecord): Promise<void> {
  const version = await versionWithoutDraft(ctx, draft);
  // The user may have moved on while the version was read.
  if (!openDraftNote(draft)) return;
  syncEditorPort()?.draftDropped(version, DRAFT_DELETED);
}
