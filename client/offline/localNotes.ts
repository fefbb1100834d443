import { openOfflineDb, openedOfflineDb, type NoteRow } from '../core/offlineDb';
import { recordOf } from './cache';
import { insideOfflineWindow } from './dates';
import { draftView, localDraftId, normaliseDrafts } from './drafts';
import { noteMatchesSearch } from '../content/body/searchMatch';
import { fullCopySource } from './seams';
import type { NoteRecord } from './types';

const live = (n: NoteRecord) => !n.deleted_at && !n.is_todo_source;

/** Pinned first, then newest day, then most recently changed. */
export function compareListOrder(a: NoteRecord, b: NoteRecord): number {
  if (Boolean(a.pinned) !== Boolean(b.pinned)) return a.pinned ? -1 : 1;
  if (a.note_date !== b.note_date) return a.note_date < b.note_date ? 1 : -1;
  if (a.updated_at !== b.updated_at) return a.updated_at < b.updated_at ? 1 : -1;
  return 0;
}

/**
 * The account's cached rows. Read by primary-key range ("account:" prefix),
 * which walks the table once instead of resolving every row through the
 * `userId` index; the userId test drops rows of an account whose id merely
 * starts with this one.
 */
async function accountRows(account: string) {
  const prefix = `${account}:`;
  const db = openedOfflineDb() ?? (await openOfflineDb());
  const rows = await db.notes.where(':id').between(prefix, `${prefix}\uffff`, true, true).toArray();
  return rows.filter((row) => row.userId === account);
}

/** The account's cached notes with its drafts laid over them, in list order. */
export async function localNoteList(account: string, now: Date = new Date()): Promise<NoteRecord[]> {
  return noteListOf(account, await accountRows(account), now);
}

/** localNoteList over `rows`, the account's cached rows in key order as accountRows reads them. */
export async function noteListOf(account: string, rows: NoteRow[], now: Date = new Date()): Promise<NoteRecord[]> {
  const byId = new Map<string, NoteRecord>();
  for (const row of rows) byId.set(row.id, recordOf(row));
  const drafts = await normaliseDrafts(account);
  for (const draft of drafts) {
    const base = draft.noteId ? byId.get(draft.noteId) : undefined;
    const view = draftView(draft, base);
    byId.set(view.id, view);
  }
  return [...byId.values()]
    .filter((n) => live(n) && (n.offline_draft || insideOfflineWindow(n, now)))
    .sort(compareListOrder);
}

/** One note from the cache and the drafts, or null. */
export async function localNote(account: string, id: string): Promise<NoteRecord | null> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  const row = await db.notes.get(`${account}:${id}`);
  const cached = row ? recordOf(row) : null;
  const base = cached && live(cached) ? cached : null;
  const drafts = (await normaliseDrafts(account)).sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const draft = drafts.find((d) => d.noteId === id || localDraftId(d.clientDraftId) === id);
  if (draft) return draftView(draft, base);
  return base;
}

/** The filter with which local lists answer. Empty arguments filter nothing. */
export function filterNotes(
  list: NoteRecord[],
  day?: string | null,
  startDate?: string | null,
  endDate?: string | null,
  text?: string | null,
): NoteRecord[] {
  const needle = (text ?? '').trim();
  return list.filter((n) => {
    if (n.is_todo_source) return false;
    if (day && n.note_date !== day) return false;
    if (startDate && n.note_date < startDate) return false;
    if (endDate && n.note_date > endDate) return false;
    if (needle && !noteMatchesSearch(n.title, n.body_md, needle)) return false;
    return true;
  });
}

/**
 * The list that local lists answer from: the desktop's full local copy (with
 * drafts laid over it) when it has a baseline, else the offline cache.
 */
export async function localNoteSource(account: string): Promise<NoteRecord[]> {
  const full = fullCopySource();
  if (full && (await full.hasBaseline(account))) return full.noteList(account);
  return localNoteList(account);
}
