// What the editor does when another tab of this browser queued a draft of
// the note it shows (the note keeps one draft, so that tab's text has just
// replaced whatever this tab had queued).

import { draftView, enqueueTargetOf, isDraftOf, samePayload } from '../offline/drafts';
import type { DraftRecord } from '../offline/types';
import type { NoteRecord } from '../core/notes';
import { isDraftDirty, openNoteOf, type EditorConflict, type NavState } from './navigation';

export type OtherTabDraftEffect =
  | { kind: 'none' }
  /** This tab holds text of its own that the queue no longer has: the user compares and chooses. */
  | { kind: 'conflict'; conflict: EditorConflict }
  /** This tab holds nothing of its own: it shows the queued text. */
  | { kind: 'show'; note: NoteRecord };

export function effectOfOtherTabDraft(s: NavState, draft: DraftRecord): OtherTabDraftEffect {
  const open = openNoteOf(s);
  if (!open || s.conflict || !isDraftOf(open, draft)) return { kind: 'none' };
  if (samePayload({ ...s.draft, title: s.draft.title.trim() }, draft.payload)) return { kind: 'none' };
  const base = enqueueTargetOf(open).noteId !== null ? { ...open, offline_draft: undefined } : null;
  const queued = draftView(draft, base);
  if (isDraftDirty(s) || open.offline_draft) {
    return { kind: 'conflict', conflict: { noteId: open.id, latest: queued, loading: false, loadError: null } };
  }
  return { kind: 'show', note: queued };
}
