// The note page's service calls: the contract of the editor's save (the
// save decision itself lives with the offline store, which queues drafts
// when the service cannot be reached), moving a note to the recycle bin,
// restoring it and reading one note.

import type { QueryClient } from '@tanstack/react-query';
import { apiRequest, jsonBody } from '../core/api';
import { refreshNoteViews, type NoteRecord } from '../core/notes';
import type { EditorDraft } from './navigation';

export interface EditorSaveInput {
  account: string;
  openNote: NoteRecord | null;
  newNote: boolean;
  /** The editor values when the save began; also what is compared on the answer. */
  draft: EditorDraft;
  selectedDate: string;
  offline: boolean;
  auto: boolean;
  client: QueryClient;
  /**
   * False once the account the save began under is no longer the session's
   * (another account answered, or a sign-out began): the save then sends
   * nothing and stores nothing. Always true when absent.
   */
  stillCurrent?: () => boolean;
}

export interface EditorSaveEffects {
  /** The kept client draft id of the new note, made on the first attempt. */
  draftId(): string;
  /** A record answered for the note being edited (applied only while it still is). */
  saved(note: NoteRecord, sent: EditorDraft, wasNew: boolean, draftId: string | null): void;
  /** The feedback line above the note. */
  message(text: string | null): void;
  /** The autosave status line. */
  status(text: string): void;
  /** An update refused with 409: open the version conflict for the note. */
  conflict(noteId: string): void;
}

export type EditorSave = (input: EditorSaveInput, effects: EditorSaveEffects) => Promise<void>;

/** DELETE with the note's revision; the note moves to the recycle bin. */
export async function moveNoteToTrash(client: QueryClient, note: NoteRecord): Promise<void> {
  await apiRequest(`/api/notes/${encodeURIComponent(note.id)}`, {
    method: 'DELETE',
    body: jsonBody({ expected_rev: note.rev }),
  });
  await refreshNoteViews(client, [note.note_date]);
}

/** POST restore with the note's revision; answers the restored record. */
export async function restoreNoteFromTrash(client: QueryClient, note: NoteRecord): Promise<NoteRecord> {
  const restored = await apiRequest<NoteRecord>(`/api/notes/${encodeURIComponent(note.id)}/restore`, {
    method: 'POST',
    body: jsonBody({ expected_rev: note.rev }),
  });
  await refreshNoteViews(client, [restored.note_date]);
  return restored;
}

/** GET one note by id. */
export function fetchNote(id: string): Promise<NoteRecord> {
  return apiRequest<NoteRecord>(`/api/notes/${encodeURIComponent(id)}`);
}
