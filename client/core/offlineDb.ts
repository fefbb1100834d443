import Dexie, { type Table } from 'dexie';

// The per-account local database "mellora-offline". Its schema is part of
// what is stored on users' devices: never change a released version, add a
// new one instead.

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

export class OfflineDatabase extends Dexie {
  notes!: Table<NoteRow, string>;
  drafts!: Table<QueueRow, string>;
  todoCommands!: Table<QueueRow, string>;
  users!: Table<UserRow, string>;

  constructor(name = 'mellora-offline') {
    // Strict durability: a queue transition is on disk when its transaction
    // completes, so a crash right after "sent" never resurrects a draft.
    super(name, { chromeTransactionDurability: 'strict' });
    this.version(1).stores({
      notes: 'cacheId, userId, note_date, pinned, updated_at, syncGeneration',
      drafts: 'id, userId, noteId, status, createdAt',
      users: 'id',
    });
    this.version(2).stores({
      todoCommands: 'id, userId, noteId, status, createdAt',
    });
  }
}

let instance: OfflineDatabase | null = null;

/** The one open handle of "mellora-offline" for this page. */
export function offlineDb(): OfflineDatabase {
  if (!instance) instance = new OfflineDatabase();
  return instance;
}

/**
 * Makes `db` the page's handle (null: open the default one on next use). A
 * test or benchmark installs a fresh database (fake-indexeddb) per case.
 */
export function installOfflineDb(db: OfflineDatabase | null): void {
  instance = db;
}
