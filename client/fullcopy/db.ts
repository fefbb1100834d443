import Dexie, { type Table } from 'dexie';

// Rows are written in slices: the engine copies every row of a bulk write
// before the call returns, and one call for thousands of rows holds the
// page's main thread long enough to freeze the window.
export const WRITE_SLICE = 250;

/** Puts `rows` slice by slice, testing `hold` (which throws to abort) before each. */
export async function putInSlices<R>(table: Table<R, string>, rows: readonly R[], hold: () => void = () => undefined): Promise<void> {
  for (let at = 0; at < rows.length; at += WRITE_SLICE) {
    hold();
    await table.bulkPut(rows.slice(at, at + WRITE_SLICE));
  }
}

// The desktop's full local copy of an account, "mellora-fullsync". Its schema
// is part of what is stored on users' devices: never change a released
// version, add a new one instead.
//
// Every row of the four record tables is the service's record as received
// plus `cacheId` (account id ":" record id) and `accountId`. Reads and deletes
// go through the `accountId` index; lookups by note go through the compound
// [accountId+note_id] index, which keeps a page that touches 500 notes from
// scanning all of the account's todos once per note.

/** A stored record: the service's members plus the local keys. */
export interface CopyRow {
  cacheId: string;
  accountId: string;
  id: string;
  [member: string]: unknown;
}

/** A record that belongs to a note (todos, occurrences, attachments). */
export interface NoteChildRow extends CopyRow {
  note_id: string;
}

export type SyncSource = 'snapshot' | 'incremental';

/** The account's position in the change feed. Its presence is the baseline. */
export interface SyncStateRow {
  accountId: string;
  cursor: string;
  updated_at: string;
  source: SyncSource;
}

export class FullSyncDatabase extends Dexie {
  notes!: Table<CopyRow, string>;
  todos!: Table<NoteChildRow, string>;
  occurrences!: Table<NoteChildRow, string>;
  attachments!: Table<NoteChildRow, string>;
  syncState!: Table<SyncStateRow, string>;

  constructor(name = 'mellora-fullsync') {
    // Strict durability: a page and its cursor are on disk when the
    // transaction completes, so a crash never leaves a cursor ahead of rows.
    super(name, { chromeTransactionDurability: 'strict' });
    this.version(1).stores({
      notes: 'cacheId, accountId',
      todos: 'cacheId, accountId, [accountId+note_id]',
      occurrences: 'cacheId, accountId, [accountId+note_id]',
      attachments: 'cacheId, accountId, [accountId+note_id]',
      syncState: 'accountId',
    });
  }

  /** The five tables, for transactions that span the whole copy. */
  allTables(): Table[] {
    return [this.notes, this.todos, this.occurrences, this.attachments, this.syncState];
  }

  /** The three tables of records that belong to a note. */
  childTables(): Table<NoteChildRow, string>[] {
    return [this.todos, this.occurrences, this.attachments];
  }
}

let instance: FullSyncDatabase | null = null;

/** The one open handle of "mellora-fullsync" for this page. */
export function fullSyncDb(): FullSyncDatabase {
  if (!instance) instance = new FullSyncDatabase();
  return instance;
}

/**
 * Makes `db` the page's handle (null: open the default one on next use). A
 * test or benchmark installs a fresh database (fake-indexeddb) per case.
 */
export function installFullSyncDb(db: FullSyncDatabase | null): void {
  instance = db;
}

export function cacheIdOf(account: string, id: string): string {
  return `${account}:${id}`;
}

/** A stored row back as the service's record, without the local keys. */
export function recordOfRow<T>(row: CopyRow): T {
  const { cacheId: _c, accountId: _a, ...record } = row;
  return record as unknown as T;
}
