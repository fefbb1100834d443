import type { NoteRecord } from '../core/notes';
import { cacheIdOf, fullSyncDb, type CopyRow } from './db';
import { inDesktopHost } from './run';

// The members of a note that a save's answer puts into the copy.
const NOTE_MEMBERS = [
  'id',
  'title',
  'body_md',
  'note_date',
  'source',
  'pinned',
  'client_draft_id',
  'rev',
  'created_at',
  'updated_at',
  'deleted_at',
] as const;

/**
 * After an online save, a draft replay or a todo write: puts the returned
 * note into the copy. True when the note is now held there (which makes it
 * editable offline); false without a baseline, outside the desktop host or
 * on any failure. A stored copy with a higher revision stays and still
 * counts as held: the answer of an older save may arrive after the feed
 * brought a newer one.
 */
export async function writeNoteToFullCopy(account: string, note: NoteRecord): Promise<boolean> {
  if (!inDesktopHost()) return false;
  try {
    const db = fullSyncDb();
    return await db.transaction('rw', [db.notes, db.syncState], async () => {
      if (!(await db.syncState.get(account))) return false;
      const key = cacheIdOf(account, note.id);
      const stored = await db.notes.get(key);
      if (stored && Number(stored.rev) > note.rev) return true;
      const source = note as unknown as Record<string, unknown>;
      const row: CopyRow = { cacheId: key, accountId: account, id: note.id };
      for (const member of NOTE_MEMBERS) if (member !== 'id') row[member] = source[member] ?? null;
      row.is_todo_source = note.is_todo_source ?? stored?.is_todo_source ?? false;
      await db.notes.put(row);
      return true;
    });
  } catch (error) {
    console.warn('writing a note to the full copy failed', error);
    return false;
  }
}
