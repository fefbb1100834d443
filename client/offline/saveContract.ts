// The contract of the editor's save: what the note page hands the save and
// the effects the save reports back. The note page (shell) calls it; the
// offline store implements it (offline/save.ts).

import type { QueryClient } from '@tanstack/react-query';
import type { IsoDate } from '../core/dates';
import type { NoteRecord } from '../core/notes';

/** The editor's values of one note. */
export interface EditorDraft {
  title: string;
  body_md: string;
  note_date: IsoDate;
}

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
  /**
   * The share intake appending to the note: the save reports nothing on the
   * note page's feedback or autosave lines and throws every failure back to
   * the intake (a change of account too); a 409 does not open the version
   * conflict, and a note that is not editable offline is not queued when the
   * service cannot be reached.
   */
  shareAppend?: boolean;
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
