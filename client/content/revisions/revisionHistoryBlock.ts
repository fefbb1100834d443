import type { NoteRecord } from '../../core/notes';

/** The open note as the revision history entry sees it, or null for a new note. */
export type RevisionHistoryNote = (NoteRecord & { offline_draft?: unknown }) | null;

/**
 * Why the open note's revision history cannot be opened now, or null when it
 * can: it needs a saved note (not new, not a local draft), a connection, and
 * no note call in flight.
 */
export function revisionHistoryBlock(note: RevisionHistoryNote, offline: boolean, busy: boolean): string | null {
  if (!note || note.offline_draft) return '打开一篇已保存的笔记后可查看版本历史。';
  if (offline) return '联网后才能查看版本历史。';
  if (busy) return '保存完成后才能查看版本历史。';
  return null;
}
