import type { OfflineDatabase } from './offlineDatabase';
import { peekAccountRowCount, peekRow } from './offlineDbPeek';

// The per-account local database "mellora-offline" (its schema is in
// offlineDatabase.ts): the row types and the page's handle. The database
// library is not part of the first screen's code: the handle is opened on
// first need (`openOfflineDb`), and what the first screen reads before that
// comes from a plain look into the database (offlineDbPeek.ts).

export type { OfflineDatabase };

/** A cached note row: the service record plus the local keys. */
export interface NoteRow {
  cacheId: string; // account id ":" note id
  userId: string;
  syncGeneration: string; // refresh id that last confirmed the row, or "local"
  id: string;
  title: string;
  body_md: string;
  note_date: string;
  source?: string;
  pinned: boolean;
  client_draft_id?: string | null;
  rev: number;
  created_at: string;
  updated_at: string;
  deleted_at?: string | null;
  is_todo_source?: boolean;
  [extra: string]: unknown;
}

/** Rows of `drafts` and `todoCommands` carry the queue records owned by their modules. */
export interface QueueRow {
  id: string;
  userId: string;
  noteId?: string | null;
  status: string;
  createdAt: string;
  updatedAt: string;
  [member: string]: unknown;
}

export interface UserRow {
  id: 'lastKnownUser';
  user: Record<string, unknown>;
}

let instance: OfflineDatabase | null = null;
let opening: Promise<OfflineDatabase> | null = null;

/** The one handle of "mellora-offline" for this page, opened (and its code fetched) on first use. */
export function openOfflineDb(): Promise<OfflineDatabase> {
  if (instance) return Promise.resolve(instance);
  opening ??= import('./offlineDatabase').then(
    ({ OfflineDatabase }) => {
      instance ??= new OfflineDatabase();
      opening = null;
      return instance;
    },
    (error: unknown) => {
      opening = null;
      throw error;
    },
  );
  return opening;
}

/**
 * The handle when it is open, else null. Code that may run inside a
 * transaction of the database takes the handle with
 * `openedOfflineDb() ?? (await openOfflineDb())`: once the handle is open
 * nothing is awaited, which would end the transaction.
 */
export function openedOfflineDb(): OfflineDatabase | null {
  return instance;
}

/**
 * How many rows of `table` belong to the account. Until the handle is open
 * this is a plain look into the database, which does not fetch the
 * database library (the first screen asks this of the queues).
 */
export async function accountRowCount(table: 'drafts' | 'todoCommands', account: string): Promise<number> {
  if (!instance) {
    try {
      return await peekAccountRowCount(table, account);
    } catch {
      // The library reads it below.
    }
  }
  return (await openOfflineDb())[table].where('userId').equals(account).count();
}

/** The row of `users` under `key`; until the handle is open a plain look (see accountRowCount). */
export async function readUserRow(key: string): Promise<UserRow | undefined> {
  if (!instance) {
    try {
      return (await peekRow('users', key)) as UserRow | undefined;
    } catch {
      // The library reads it below.
    }
  }
  return (await openOfflineDb()).users.get(key);
}

/**
 * The open handle, for code that runs once `openOfflineDb` has answered
 * (inside a transaction of it, say, where awaiting anything else would end
 * the transaction).
 */
export function offlineDb(): OfflineDatabase {
  if (!instance) throw new Error('the local database is used before it was opened');
  return instance;
}

/**
 * Makes `db` the page's handle (null: open the default one on next use). A
 * test or benchmark installs a fresh database (fake-indexeddb) per case.
 */
export function installOfflineDb(db: OfflineDatabase | null): void {
  instance = db;
  opening = null;
}
