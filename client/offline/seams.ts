import type { CalendarMonth } from '../core/notes';
import type { NoteRecord } from './types';

/*
 * Points where modules built beside this one plug in: the desktop's full
 * local copy and the todo command queue. Each is optional; without them the
 * offline store works on its own (browser and Android).
 */

export interface FullCopySource {
  /** True when the desktop's full copy has a baseline for the account. */
  hasBaseline(account: string): Promise<boolean>;
  /** The full copy's notes with the drafts laid over them, in list order. */
  noteList(account: string): Promise<NoteRecord[]>;
  /** Puts a saved note into the copy; true when the note is held there. */
  writeNote(account: string, note: NoteRecord): Promise<boolean>;
  /** The copy's note with its draft laid over it, or null. */
  note?(account: string, id: string): Promise<NoteRecord | null>;
  /** The copy's month summary (counts open todos too). */
  calendarMonth?(account: string, year: number, month: number): Promise<CalendarMonth>;
  /**
   * Brings the copy up to date from the change feed while the account is
   * the session's; `message` tells why it did not (the todo queue shows it).
   */
  incrementalSync(account: string): Promise<{ ok: boolean; message?: string | null }>;
  /**
   * The copy's notes (binned ones included), todo records and completed
   * periods of the account, as the service sent them: the todo lists while
   * offline and the review of a refused todo command read them.
   */
  todoSource?(account: string): Promise<FullCopyTodoSource>;
}

/** Records of the full copy for the todo lists; the todo layer knows their shape. */
export interface FullCopyTodoSource {
  notes: NoteRecord[];
  todos: Record<string, unknown>[];
  occurrences: Record<string, unknown>[];
}

/** What the sync routine needs from the todo command queue (desktop only). */
export interface TodoQueueHooks {
  /** Number of queued todo commands of the account. */
  count(account: string): Promise<number>;
  /** Moves the base revision of a note's never-tried commands to `rev`. */
  rebaseUntried(account: string, noteId: string, rev: number): Promise<void>;
  /** Replays the queue; `editingNoteId` is the note open in the editor. */
  replay(account: string, editingNoteId: string | null): Promise<TodoReplaySummary>;
}

export interface TodoReplaySummary {
  synced: number;
  conflicts: number;
  stopped: boolean;
  paused?: number;
  lacksIdempotentWrites?: boolean;
  message?: string | null;
}

let fullCopy: FullCopySource | null = null;
let todoQueue: TodoQueueHooks | null = null;

export function setFullCopySource(source: FullCopySource | null): void {
  fullCopy = source;
}
export function fullCopySource(): FullCopySource | null {
  return fullCopy;
}
export function setTodoQueueHooks(hooks: TodoQueueHooks | null): void {
  todoQueue = hooks;
}
export function todoQueueHooks(): TodoQueueHooks | null {
  return todoQueue;
}

/** Writes a saved note into the full copy when there is one; true when held there. */
export async function writeToFullCopy(account: string, note: NoteRecord): Promise<boolean> {
  return fullCopy ? fullCopy.writeNote(account, note) : false;
}
