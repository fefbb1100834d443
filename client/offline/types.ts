import type { NoteRecord } from '../core/notes';

export type { NoteRecord };

/** The three values a save sends: the trimmed title, the body and the day. */
export interface NotePayload {
  title: string;
  body_md: string;
  note_date: string;
}

export type DraftStatus = 'pending' | 'sending' | 'conflict';

/** A queued change of one note (or one new note): rows of `drafts`. */
export interface DraftRecord {
  id: string; // account id ":draft:" client draft id of the note's first draft
  userId: string;
  clientDraftId: string;
  noteId: string | null;
  baseRev: number | null;
  payload: NotePayload;
  status: DraftStatus;
  createdAt: string;
  updatedAt: string; // also the row's version for compare-and-set
  lastError: string | null;
  latest: NoteRecord | null;
}

/** Outcome of one replay pass over the draft queue. */
export interface ReplayResult {
  synced: number;
  conflicts: number;
  stopped: boolean;
}

/** A note list item built from local data. */
export interface LocalListItem {
  id: string;
  title: string;
  note_date: string;
  updated_at: string;
  rev: number;
  snippet: string;
  body_md: string;
  pinned: boolean;
  deleted_at: string | null;
  offline_draft: boolean;
}
