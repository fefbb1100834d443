// The notes a share may be appended to: from the service, or from the
// offline store when offline or when the service cannot be reached.

import { isTransientFailure } from '../../core/api';
import { fetchRecentNotes, searchNotes, type NoteListItem, type NoteRecord } from '../../core/notes';
import { localNoteSource } from '../../offline';

export const DESTINATION_LIMIT = 25;

export interface Destination {
  id: string;
  title: string;
  note_date: string;
  snippet: string;
  editableOffline: boolean;
}

export interface DestinationList {
  items: Destination[];
  fromCache: boolean;
}

const fromService = (n: NoteListItem): Destination => ({
  id: n.id,
  title: n.title,
  note_date: n.note_date,
  snippet: n.snippet ?? '',
  editableOffline: false,
});

async function cachedList(account: string, query: string): Promise<DestinationList> {
  const all = (await localNoteSource(account)).filter((n: NoteRecord) => !n.deleted_at && !n.is_todo_source);
  const needle = query.toLowerCase();
  const picked = query
    ? all.filter((n) => n.title.toLowerCase().includes(needle) || n.body_md.toLowerCase().includes(needle))
    : [...all].sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0)).slice(0, 100);
  const items = picked
    .filter((n) => !n.offline_draft)
    .slice(0, DESTINATION_LIMIT)
    .map((n) => ({
      id: n.id,
      title: n.title,
      note_date: n.note_date,
      snippet: n.body_md.replace(/\s+/g, ' ').trim().slice(0, 80),
      editableOffline: Boolean(n.offline_editable),
    }));
  return { items, fromCache: true };
}

export async function readDestinations(account: string, query: string, offline: boolean): Promise<DestinationList> {
  if (offline) return cachedList(account, query);
  try {
    const list = query
      ? (await searchNotes({ q: query, limit: DESTINATION_LIMIT, offset: 0 })).items
      : await fetchRecentNotes(DESTINATION_LIMIT, 0);
    return { items: list.map(fromService), fromCache: false };
  } catch (error) {
    if (!isTransientFailure(error)) throw error;
    return cachedList(account, query);
  }
}
