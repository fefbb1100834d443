import { loadPlainTextParser } from '../content/body/plainText';
import { localNoteList, localNoteSource, compareListOrder, filterNotes } from './localNotes';
import type { CalendarMonth } from '../core/notes';
import { fullCopySource } from './seams';
import type { LocalListItem, NoteRecord } from './types';

/*
 * Local answers of the note lists, in the shapes of the service's answers,
 * used when a list read fails because the service cannot be reached.
 */

export const PAGE_SIZE = 50;
export const RECENT_LOCAL_LIMIT = 100;

export const TRASH_NEEDS_CONNECTION = '回收站需要联网访问。';
export const OFFLINE_SEARCH_NO_TAXONOMY = '离线搜索暂不支持主题或标签筛选。';

/** A refusal of a local list; its message is for the user. */
export class LocalListError extends Error {
  override name = 'LocalListError';
}

export function toListItem(note: NoteRecord): LocalListItem {
  return {
    id: note.id,
    title: note.title,
    note_date: note.note_date,
    updated_at: note.updated_at,
    rev: note.rev,
    snippet: (note.body_md ?? '').slice(0, 180),
    body_md: note.body_md ?? '',
    pinned: Boolean(note.pinned),
    deleted_at: note.deleted_at ?? null,
    offline_draft: Boolean(note.offline_draft),
  };
}

export async function localDayList(account: string, day: string): Promise<NoteRecord[]> {
  return filterNotes(await localNoteSource(account), day);
}

export async function localTrashList(): Promise<never> {
  throw new LocalListError(TRASH_NEEDS_CONNECTION);
}

export interface LocalSearchParams {
  q?: string | null;
  topicId?: string | number | null;
  tagId?: string | number | null;
  startDate?: string | null;
  endDate?: string | null;
  offset?: number;
  limit?: number;
}

export async function localSearch(
  account: string,
  params: LocalSearchParams,
): Promise<{ query: string | null; total: number; items: LocalListItem[] }> {
  if (params.topicId != null || params.tagId != null) throw new LocalListError(OFFLINE_SEARCH_NO_TAXONOMY);
  const text = (params.q ?? '').trim();
  // The text is compared with what readers see: the exact plain text.
  if (text !== '') await loadPlainTextParser();
  const matches = filterNotes(await localNoteSource(account), null, params.startDate, params.endDate, text);
  const offset = params.offset ?? 0;
  return {
    query: text === '' ? null : text,
    total: matches.length,
    items: matches.slice(offset, offset + (params.limit ?? PAGE_SIZE)).map(toListItem),
  };
}

export async function localRecent(
  account: string,
  page: { offset?: number; limit?: number } = {},
): Promise<LocalListItem[]> {
  const source = filterNotes(await localNoteSource(account));
  const recent = [...source]
    .sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0))
    .slice(0, RECENT_LOCAL_LIMIT);
  const offset = page.offset ?? 0;
  return recent.slice(offset, offset + (page.limit ?? PAGE_SIZE)).map(toListItem);
}

export async function localAllNotes(
  account: string,
  page: { offset?: number; limit?: number } = {},
): Promise<{ total: number; items: LocalListItem[] }> {
  const all = [...filterNotes(await localNoteSource(account))].sort(compareListOrder);
  const offset = page.offset ?? 0;
  return { total: all.length, items: all.slice(offset, offset + (page.limit ?? PAGE_SIZE)).map(toListItem) };
}

/** Month summary from local notes (`todo_count` 0), or the full copy's when it has a baseline. */
export async function localCalendarMonth(account: string, year: number, month: number): Promise<CalendarMonth> {
  const full = fullCopySource();
  if (full?.calendarMonth && (await full.hasBaseline(account))) return full.calendarMonth(account, year, month);
  const notes = await localNoteList(account);
  const counts = new Map<string, number>();
  for (const n of notes) counts.set(n.note_date, (counts.get(n.note_date) ?? 0) + 1);
  const length = new Date(year, month, 0).getDate();
  const days = Array.from({ length }, (_, i) => {
    const date = `${String(year).padStart(4, '0')}-${String(month).padStart(2, '0')}-${String(i + 1).padStart(2, '0')}`;
    return { date, count: counts.get(date) ?? 0, todo_count: 0 };
  });
  return { year, month, days };
}
