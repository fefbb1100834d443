import Dexie, { type Table } from 'dexie';
import type { NoteRow, QueueRow, UserRow } from './offlineDb';

// The per-account local database "mellora-offline". Its schema is part of
// what is stored on users' devices: never change a released version, add a
// new one instead. Its code (and the database library) is fetched when the
// database is first opened (see offlineDb).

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
