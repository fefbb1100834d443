import type { CalendarMonth, NoteRecord } from '../core/notes';
import { draftView, localDraftId, normaliseDrafts } from '../offline/drafts';
import { compareListOrder } from '../offline/localNotes';
import type { DraftRecord } from '../offline/types';
import { getNote, hasBaseline, listNotes, listTodos } from './readers';

// The desktop's note views from the full copy, used when a service read
// fails transiently. Without a baseline they answer nothing (an empty list,
// null), and the offline store answers instead.

const live = (note: NoteRecord) => !note.deleted_at;
const listed = (note: NoteRecord) => live(note) && !note.is_todo_source;

/** Drafts not being sent right now, in queue order. */
async function overlayDrafts(account: string): Promise<DraftRecord[]> {
  return (await normaliseDrafts(account)).filter((draft) => draft.status !== 'sending');
}

/**
 * The account's live notes (todo sources left out), editable offline, with
 * each queued draft laid over the note it changes or added; in list order.
 */
export async function fullCopyNoteList(account: string): Promise<NoteRecord[]> {
  if (!(await hasBaseline(account))) return [];
  const byId = new Map<string, NoteRecord>();
  for (const note of await listNotes(account)) {
    if (listed(note)) byId.set(note.id, { ...note, offline_editable: true });
  }
  for (const draft of await overlayDrafts(account)) {
    const local = localDraftId(draft.clientDraftId);
    const base = (draft.noteId ? byId.get(draft.noteId) : undefined) ?? byId.get(local);
    const view = draftView(draft, base);
    byId.set(view.id, view);
  }
  return [...byId.values()].sort(compareListOrder);
}

/**
 * One note: the stored note if live, with its draft laid over it; for a note
 * the copy lacks, the view of a new note's draft whose local id is `id`.
 */
export async function fullCopyNote(account: string, id: string): Promise<NoteRecord | null> {
  if (!(await hasBaseline(account))) return null;
  const stored = await getNote(account, id);
  const drafts = await overlayDrafts(account);
  if (stored) {
    if (!live(stored)) return null;
    const base = { ...stored, offline_editable: true };
    const draft = drafts.find((d) => d.noteId === id || localDraftId(d.clientDraftId) === id);
    return draft ? draftView(draft, base) : base;
  }
  const draft = drafts.find((d) => localDraftId(d.clientDraftId) === id);
  return draft ? draftView(draft, null) : null;
}

const pad = (value: number, width = 2) => String(value).padStart(width, '0');

/**
 * Every day of the month with the live notes of the day (todo sources left
 * out) and the open todos due that day whose note is live.
 */
export async function fullCopyCalendarMonth(account: string, year: number, month: number): Promise<CalendarMonth> {
  const notes = (await hasBaseline(account)) ? await listNotes(account) : [];
  const todos = notes.length > 0 ? await listTodos(account) : [];
  const liveIds = new Set(notes.filter(live).map((note) => note.id));
  const counts = new Map<string, number>();
  for (const note of notes) if (listed(note)) counts.set(note.note_date, (counts.get(note.note_date) ?? 0) + 1);
  const open = new Map<string, number>();
  for (const todo of todos) {
    if (todo.done || !todo.due_date || !liveIds.has(todo.note_id)) continue;
    open.set(todo.due_date, (open.get(todo.due_date) ?? 0) + 1);
  }
  const length = new Date(year, month, 0).getDate();
  const days = Array.from({ length }, (_, index) => {
    const date = `${pad(year, 4)}-${pad(month)}-${pad(index + 1)}`;
    return { date, count: counts.get(date) ?? 0, todo_count: open.get(date) ?? 0 };
  });
  return { year, month, days };
}
