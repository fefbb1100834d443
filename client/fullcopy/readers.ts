import type { NoteRecord } from '../core/notes';
import { latestTodos } from '../todos/localListing';
import type { OccurrenceRecord, TodoRecord } from '../todos/types';
import { cacheIdOf, fullSyncDb, recordOfRow } from './db';

// The readers of one account's copy. Records come back as the service sent
// them, without the local keys.

export async function hasBaseline(account: string): Promise<boolean> {
  return (await fullSyncDb().syncState.get(account)) !== undefined;
}

/** The stored note (live or not), or null. */
export async function getNote(account: string, id: string): Promise<NoteRecord | null> {
  const row = await fullSyncDb().notes.get(cacheIdOf(account, id));
  return row && row.accountId === account ? recordOfRow<NoteRecord>(row) : null;
}

export async function listNotes(account: string): Promise<NoteRecord[]> {
  const rows = await fullSyncDb().notes.where('accountId').equals(account).toArray();
  return rows.map((row) => recordOfRow<NoteRecord>(row));
}

export async function listAllTodos(account: string): Promise<TodoRecord[]> {
  const rows = await fullSyncDb().todos.where('accountId').equals(account).toArray();
  return rows.map((row) => recordOfRow<TodoRecord>(row));
}

export async function listOccurrences(account: string): Promise<OccurrenceRecord[]> {
  const rows = await fullSyncDb().occurrences.where('accountId').equals(account).toArray();
  return rows.map((row) => recordOfRow<OccurrenceRecord>(row));
}

/**
 * The account's todos whose note is in the copy and live, one per task item
 * (same note and block key): the highest `source_rev`, then the later
 * `updated_at`, then the greater `id`.
 */
export async function listTodos(account: string): Promise<TodoRecord[]> {
  const [notes, todos] = await Promise.all([listNotes(account), listAllTodos(account)]);
  return latestTodos(new Map(notes.map((note) => [note.id, note])), todos);
}

/** What the local todo views are built from: the copy's notes, todos and occurrences. */
export async function localTodoSource(
  account: string,
): Promise<{ notes: NoteRecord[]; todos: TodoRecord[]; occurrences: OccurrenceRecord[] }> {
  const [notes, todos, occurrences] = await Promise.all([listNotes(account), listAllTodos(account), listOccurrences(account)]);
  return { notes, todos, occurrences };
}
