// Revision records of a note and the two service calls of the history dialog.

import { apiRequest } from '../../core/api';
import { noteAddress, type NoteRecord } from '../../core/notes';

export interface RevisionRecord {
  id: string;
  rev: number;
  title: string;
  body_md: string;
  created_at: string;
  is_checkbox_only: boolean;
}

export interface RevisionList {
  items: RevisionRecord[];
  total: number;
}

export const REVISION_LIST_LIMIT = 100;

export function revisionsKey(noteId: string): [string, string] {
  return ['note-revisions', noteId];
}

export async function listRevisions(noteId: string): Promise<RevisionList> {
  const answer = await apiRequest<Partial<RevisionList>>(noteAddress.revisions(noteId, REVISION_LIST_LIMIT));
  return { items: Array.isArray(answer?.items) ? answer.items : [], total: typeof answer?.total === 'number' ? answer.total : 0 };
}

/** Makes revision `rev` the note's content again; the service answers the note with a new rev. */
export function restoreRevision(noteId: string, rev: number, expectedRev: number): Promise<NoteRecord> {
  return apiRequest<NoteRecord>(noteAddress.revisionRestore(noteId, rev), {
    method: 'POST',
    body: JSON.stringify({ expected_rev: expectedRev }),
  });
}

/** "2026年1月5日 09:05" in local time. */
export function revisionTime(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  const two = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}年${date.getMonth() + 1}月${date.getDate()}日 ${two(date.getHours())}:${two(date.getMinutes())}`;
}
