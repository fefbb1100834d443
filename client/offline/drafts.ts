import type { QueueRow } from '../core/offlineDb';
import { accountRowCount, openOfflineDb, openedOfflineDb } from '../core/offlineDb';
import { nextStamp } from './dates';
import type { DraftRecord, NotePayload, NoteRecord } from './types';
import { isRetiredAccount } from '../core/wipe';
import { announceDraft } from './draftChannel';

/*
 * The draft queue: at most one draft per note (or per new note).
 *
 * Row states: pending -> sending (claimed by a replay) -> deleted | pending |
 * conflict. Every transition out of "sending" is a compare-and-set on the
 * (status, updatedAt) pair captured at the claim, inside one transaction, so
 * a draft edited again while it is being sent is never deleted by the replay.
 * `updatedAt` strictly increases on each write of a row (see nextStamp).
 */

export const STALE_CLAIM_MS = 60_000;

export function draftKey(account: string, clientDraftId: string): string {
  return `${account}:draft:${clientDraftId}`;
}

export function localDraftId(clientDraftId: string): string {
  return `offline-${clientDraftId}`;
}

export function newClientDraftId(): string {
  return crypto.randomUUID();
}

const asDraft = (row: QueueRow) => row as unknown as DraftRecord;
const asRow = (draft: DraftRecord) => draft as unknown as QueueRow;

function byCreated(a: DraftRecord, b: DraftRecord): number {
  if (a.createdAt !== b.createdAt) return a.createdAt < b.createdAt ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

function cleanPayload(payload: NotePayload): NotePayload {
  return { title: payload.title.trim(), body_md: payload.body_md, note_date: payload.note_date };
}

export function samePayload(a: NotePayload, b: NotePayload): boolean {
  return a.title === b.title && a.body_md === b.body_md && a.note_date === b.note_date;
}

/** How a draft shows as a note, over the note it changes when that is known. */
export function draftView(draft: DraftRecord, base?: NoteRecord | null): NoteRecord {
  return {
    ...(base ?? {}),
    id: base ? base.id : localDraftId(draft.clientDraftId),
    title: draft.payload.title,
    body_md: draft.payload.body_md,
    note_date: draft.payload.note_date,
    source: base ? base.source : 'text',
    pinned: base ? base.pinned : false,
    client_draft_id: base ? base.client_draft_id : draft.clientDraftId,
    created_at: base ? base.created_at : draft.createdAt,
    rev: base ? base.rev : draft.baseRev ?? 1,
    updated_at: draft.updatedAt,
    deleted_at: null,
    offline_draft: true,
    offline_editable: base?.offline_editable,
  } as NoteRecord;
}

/** The placeholder shown for a new note queued from the editor. */
export function placeholderRecord(draft: DraftRecord, now: Date = new Date()): NoteRecord {
  const stamp = now.toISOString();
  return {
    id: localDraftId(draft.clientDraftId),
    title: draft.payload.title,
    body_md: draft.payload.body_md,
    note_date: draft.payload.note_date,
    source: 'text',
    pinned: false,
    client_draft_id: draft.clientDraftId,
    rev: 1,
    created_at: stamp,
    updated_at: stamp,
    deleted_at: null,
    offline_draft: true,
  } as NoteRecord;
}

/** Enqueue arguments for the record open in the editor. */
export function enqueueTargetOf(record: NoteRecord): {
  noteId: string | null;
  baseRev: number | null;
  clientDraftId: string | null;
} {
  const key = record.client_draft_id ?? null;
  const isNewDraft = Boolean(record.offline_draft) && key !== null && record.id === localDraftId(key);
  return isNewDraft
    ? { noteId: null, baseRev: null, clientDraftId: key }
    : { noteId: record.id, baseRev: record.rev, clientDraftId: key };
}

async function accountDrafts(account: string): Promise<DraftRecord[]> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  const rows = await db.drafts.where('userId').equals(account).toArray();
  return rows.map(asDraft).sort(byCreated);
}

function groupKey(d: DraftRecord): string {
  return d.noteId ? `note:${d.noteId}` : `draft:${d.clientDraftId}`;
}

/** Merges one group of drafts of the same note into one record. */
function mergeGroup(group: DraftRecord[]): DraftRecord {
  const ordered = [...group].sort(byCreated);
  const oldest = ordered[0];
  // Latest updatedAt wins; on a tie the earlier in queue order.
  const pickLatest = (list: DraftRecord[]) =>
    list.reduce<DraftRecord | null>((best, d) => (best === null || d.updatedAt > best.updatedAt ? d : best), null);
  const newest = pickLatest(ordered)!;
  const newestConflict = pickLatest(ordered.filter((d) => d.status === 'conflict'));
  const revs = ordered.map((d) => d.baseRev).filter((r): r is number => r !== null && r !== undefined);
  return {
    ...newest,
    id: oldest.id,
    clientDraftId: oldest.clientDraftId,
    createdAt: oldest.createdAt,
    noteId: ordered.find((d) => d.noteId)?.noteId ?? null,
    baseRev: revs.length ? Math.min(...revs) : null,
    status: newestConflict ? 'conflict' : 'pending',
    latest: newestConflict ? newestConflict.latest ?? null : null,
    lastError: newestConflict ? newestConflict.lastError ?? null : newest.lastError ?? null,
  };
}

/**
 * Repairs and merges the account's drafts: takes back claims older than 60
 * seconds and folds several drafts of one note into one. Returns the drafts
 * in queue order. Every reading of the queue goes through here.
 */
export async function normaliseDrafts(account: string): Promise<DraftRecord[]> {
  // Before the database is opened (the first screen), an empty queue is
  // answered from a plain look, without the database library.
  if (!openedOfflineDb() && (await accountRowCount('drafts', account)) === 0) return [];
  const db = openedOfflineDb() ?? (await openOfflineDb());
  return db.transaction('rw', db.drafts, async () => {
    const drafts = await accountDrafts(account);
    const now = Date.now();
    for (const d of drafts) {
      if (d.status === 'sending' && now - Date.parse(d.updatedAt) > STALE_CLAIM_MS) {
        d.status = 'pending'; // updatedAt kept: this is a repair, not an edit
        await db.drafts.put(asRow(d));
      }
    }
    const groups = new Map<string, DraftRecord[]>();
    for (const d of drafts) {
      if (d.status === 'sending') continue;
      const key = groupKey(d);
      groups.set(key, [...(groups.get(key) ?? []), d]);
    }
    for (const group of groups.values()) {
      if (group.length < 2) continue;
      const merged = mergeGroup(group);
      for (const d of group) if (d.id !== merged.id) await db.drafts.delete(d.id);
      await db.drafts.put(asRow(merged));
    }
    return accountDrafts(account);
  });
}

/**
 * Queues a change of a note. The note keeps one draft: the oldest draft's
 * key and queue position, the oldest base revision (the service judges the
 * whole chain of offline edits against it) and the newest payload. Queuing
 * again clears a conflict. For an account whose data was wiped nothing is
 * stored (the draft is answered as it would have been).
 */
export async function enqueueDraft(
  account: string,
  noteId: string | null,
  baseRev: number | null,
  clientDraftId: string | null,
  payload: NotePayload,
): Promise<DraftRecord> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  let stored = false;
  const result = await db.transaction('rw', db.drafts, async () => {
    const all = await accountDrafts(account);
    const found = all.filter(
      (d) => (noteId !== null && d.noteId === noteId) || (clientDraftId !== null && d.clientDraftId === clientDraftId),
    );
    const oldest = found[0];
    const key = oldest?.clientDraftId ?? clientDraftId ?? newClientDraftId();
    const revs = [...found.map((d) => d.baseRev), baseRev].filter(
      (r): r is number => r !== null && r !== undefined,
    );
    const draft: DraftRecord = {
      id: oldest?.id ?? draftKey(account, key),
      userId: account,
      clientDraftId: key,
      noteId: noteId ?? found.find((d) => d.noteId)?.noteId ?? null,
      baseRev: revs.length ? Math.min(...revs) : null,
      payload: cleanPayload(payload),
      status: 'pending',
      createdAt: oldest?.createdAt ?? new Date().toISOString(),
      updatedAt: nextStamp(found.reduce<string | null>((m, d) => (m === null || d.updatedAt > m ? d.updatedAt : m), null)),
      lastError: null,
      latest: null,
    };
    if (isRetiredAccount(account)) return draft;
    for (const d of found) if (d.id !== draft.id) await db.drafts.delete(d.id);
    await db.drafts.put(asRow(draft));
    stored = true;
    return draft;
  });
  // Other tabs editing this note learn that the queue now holds this text.
  if (stored) announceDraft(account, result);
  return result;
}

/** Whether `open` (the record in an editor) is the note this draft changes. */
export function isDraftOf(open: NoteRecord, draft: DraftRecord): boolean {
  return (
    (draft.noteId !== null && open.id === draft.noteId) ||
    open.id === localDraftId(draft.clientDraftId) ||
    (open.client_draft_id != null && open.client_draft_id === draft.clientDraftId)
  );
}

// ---- Row operations: each one transaction on `drafts`. ----

function unchanged(row: QueueRow | undefined, claimed: DraftRecord): row is QueueRow {
  return !!row && row.status === 'sending' && row.updatedAt === claimed.updatedAt;
}

/** pending -> sending. Answers the claimed row as stored, or null when it is no longer pending. */
export async function claimDraft(id: string): Promise<DraftRecord | null> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  return db.transaction('rw', db.drafts, async () => {
    const row = await db.drafts.get(id);
    if (!row || row.status !== 'pending') return null;
    const claimed = { ...asDraft(row), status: 'sending' as const, updatedAt: nextStamp(row.updatedAt) };
    await db.drafts.put(asRow(claimed));
    return claimed;
  });
}

export type FinishOutcome = 'deleted' | 'rebased' | 'gone';

/**
 * After the service accepted a claimed draft. An untouched claim is deleted;
 * a draft queued again meanwhile stays, re-based on the saved revision, so
 * the newer text goes out on a later pass. A row whose text is exactly what
 * was sent (only its claim was taken back) is deleted too.
 */
export async function finishDraft(claimed: DraftRecord, saved: NoteRecord): Promise<FinishOutcome> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  return db.transaction('rw', db.drafts, async () => {
    const row = await db.drafts.get(claimed.id);
    if (!row) return 'gone';
    const current = asDraft(row);
    if (unchanged(row, claimed) || (current.status !== 'sending' && samePayload(current.payload, claimed.payload))) {
      await db.drafts.delete(claimed.id);
      return 'deleted';
    }
    const rebased: DraftRecord = {
      ...current,
      noteId: saved.id,
      baseRev: saved.rev,
      status: current.status === 'sending' ? current.status : 'pending',
      latest: null,
      lastError: null,
      updatedAt: nextStamp(current.updatedAt),
    };
    if (rebased.status === 'sending') {
      // Claimed again by another pass (after our claim was taken back): it
      // sends the same text; keep its claim, only move its base.
      rebased.updatedAt = current.updatedAt;
    }
    await db.drafts.put(asRow(rebased));
    return 'rebased';
  });
}

/** sending -> pending, only if the claim is still ours. */
export async function releaseDraft(claimed: DraftRecord): Promise<boolean> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  return db.transaction('rw', db.drafts, async () => {
    const row = await db.drafts.get(claimed.id);
    if (!unchanged(row, claimed)) return false;
    await db.drafts.put(asRow({ ...asDraft(row), status: 'pending', updatedAt: nextStamp(row.updatedAt) }));
    return true;
  });
}

/** sending -> conflict, only if the claim is still ours. */
export async function markDraftConflict(
  claimed: DraftRecord,
  changes: { noteId?: string | null; baseRev?: number | null; latest: NoteRecord | null; lastError: string },
): Promise<boolean> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  return db.transaction('rw', db.drafts, async () => {
    const row = await db.drafts.get(claimed.id);
    if (!unchanged(row, claimed)) return false;
    const draft = asDraft(row);
    await db.drafts.put(
      asRow({
        ...draft,
        noteId: changes.noteId === undefined ? draft.noteId : changes.noteId,
        baseRev: changes.baseRev === undefined ? draft.baseRev : changes.baseRev,
        status: 'conflict',
        latest: changes.latest,
        lastError: changes.lastError,
        updatedAt: nextStamp(row.updatedAt),
      }),
    );
    return true;
  });
}

/** Adds the service version (or the read failure) to a conflict that has not moved on. */
export async function annotateDraftConflict(
  draft: DraftRecord,
  changes: { latest: NoteRecord | null; lastError: string | null },
): Promise<boolean> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  return db.transaction('rw', db.drafts, async () => {
    const row = await db.drafts.get(draft.id);
    if (!row || row.status !== 'conflict' || row.updatedAt !== draft.updatedAt) return false;
    await db.drafts.put(asRow({ ...asDraft(row), ...changes, updatedAt: nextStamp(row.updatedAt) }));
    return true;
  });
}

/** Overwrites a draft the user settled, if it has not changed since it was shown. */
export async function replaceDraft(
  draft: DraftRecord,
  changes: Partial<Omit<DraftRecord, 'id' | 'userId' | 'updatedAt'>>,
): Promise<DraftRecord | null> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  return db.transaction('rw', db.drafts, async () => {
    const row = await db.drafts.get(draft.id);
    if (!row || row.status !== draft.status || row.updatedAt !== draft.updatedAt) return null;
    const next = { ...asDraft(row), ...changes, updatedAt: nextStamp(row.updatedAt) };
    await db.drafts.put(asRow(next));
    return next;
  });
}

/**
 * Deletes a draft the user settled, only if it is still as it was shown
 * (same status and update time): a draft queued again with newer text
 * meanwhile stays. Answers whether it was deleted.
 */
export async function deleteDraftIfUnchanged(draft: DraftRecord): Promise<boolean> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  return db.transaction('rw', db.drafts, async () => {
    const row = await db.drafts.get(draft.id);
    if (!row || row.status !== draft.status || row.updatedAt !== draft.updatedAt) return false;
    await db.drafts.delete(draft.id);
    return true;
  });
}

export async function deleteDraft(id: string): Promise<void> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  await db.transaction('rw', db.drafts, () => db.drafts.delete(id));
}
