// The note page's service calls: moving a note to the recycle bin, restoring
// it and reading one note. The contract of the editor's save lives with the
// offline store (offline/saveContract.ts), which makes the save decision and
// queues drafts when the service cannot be reached.

import type { QueryClient } from '@tanstack/react-query';
import { deleteNote, fetchNote, refreshNoteViews, restoreNote, type NoteRecord } from '../core/notes';

export type { EditorSave, EditorSaveEffects, EditorSaveInput } from '../offline/saveContract';

/** DELETE with the note's revision; the note moves to the recycle bin. */
export async function moveNoteToTrash(client: QueryClient, note: NoteRecord): Promise<void> {
  await deleteNote(note.id, note.rev);
  await refreshNoteViews(client, [note.note_date]);
}

/** POST restore with the note's revision; answers the restored record. */
export async function restoreNoteFromTrash(client: QueryClient, note: NoteRecord): Promise<NoteRecord> {
  const restored = await restoreNote(note.id, note.rev);
  await refreshNoteViews(client, [restored.note_date]);
  return restored;
}

/** GET one note by id (the note page reads it through this module). */
export { fetchNote };
