// Note records as the service sends them, the list and calendar shapes, and
// every note service call. Saving with its offline branch, the draft queue and
// the local stores build on these.

import type { QueryClient } from '@tanstack/react-query';
import { apiRequest, apiSend, jsonBody } from './api';

export interface NoteRecord {
  id: string;
  title: string;
  body_md: string;
  /** The day the note belongs to, "YYYY-MM-DD". */
  note_date: string;
  source: string;
  pinned: boolean;
  client_draft_id?: string | null;
  rev: number;
  created_at: string;
  updated_at: string;
  deleted_at: string | null;
  is_todo_source?: boolean;
  /** Client side only: the local view of a queued draft. */
  offline_draft?: boolean;
  /** Client side only: held in the desktop's full local copy, editable offline. */
  offline_editable?: boolean;
}

export interface NoteListItem {
  id: string;
  title: string;
  note_date: string;
  updated_at: string;
  rev: number;
  snippet?: string;
  pinned: boolean;
  deleted_at: string | null;
  /** Only on items built from local data. */
  body_md?: string;
  offline_draft?: boolean;
}

export interface CalendarDay {
  date: string;
  count: number;
  todo_count: number;
}

/** Answer of GET /api/notes/calendar/{year}/{month}; also built from local data offline. */
export interface CalendarMonth {
  year: number;
  month: number;
  days: CalendarDay[];
}

export interface NotePage<T> {
  total: number;
  items: T[];
}

export interface NoteSearchResult extends NotePage<NoteListItem> {
  query: string;
}

export interface NoteSearchParams {
  q?: string;
  topic_id?: string | null;
  tag_id?: string | null;
  start_date?: string | null;
  end_date?: string | null;
  limit: number;
  offset: number;
}

export interface NoteCreateRequest {
  title: string;
  body_md: string;
  note_date: string;
  client_draft_id: string;
}

export interface NoteUpdateRequest {
  expected_rev: number;
  completion_date: string;
  title: string;
  body_md: string;
  note_date: string;
}

/** Page sizes: the lists, the share-intake note pickers, the offline-cache refresh. */
export const NOTE_LIST_PAGE_SIZE = 50;
export const NOTE_PICKER_PAGE_SIZE = 25;
export const OFFLINE_CACHE_PAGE_SIZE = 200;
/** Characters of Markdown the client keeps for its own list snippets. */
export const NOTE_SNIPPET_LENGTH = 180;

/** Shown for a note without a title; also the title a new note starts with. */
export const UNTITLED_TEXT = '无标题';
export const NEW_NOTE_TITLE = UNTITLED_TEXT;
export const NOTE_TITLE_MAX_LENGTH = 300;
export const EMPTY_TITLE_TEXT = '标题不能为空';
export const LOCAL_DRAFT_ID_PREFIX = 'offline-';

/** A note that so far exists only as a queued local draft. */
export function isLocalDraftId(id: string): boolean {
  return id.startsWith(LOCAL_DRAFT_ID_PREFIX);
}

/** The device's local calendar date as "YYYY-MM-DD". */
export function localDateString(date: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

const oneNote = (id: string) => `/api/notes/${encodeURIComponent(id)}`;

/**
 * Every note address of the service, built here only: the calls below, the
 * revision history and the todo calls (which live under a note) take theirs
 * from this table. Each id is one encoded path segment, so no value can reach
 * another route.
 */
export const noteAddress = {
  collection: '/api/notes',
  one: oneNote,
  restore: (id: string) => `${oneNote(id)}/restore`,
  day: (date: string) => `/api/notes?note_date=${encodeURIComponent(date)}`,
  trash: '/api/notes/trash',
  calendar: (year: number, month: number) => `/api/notes/calendar/${year}/${month}`,
  recent: (query: string) => `/api/notes/recent?${query}`,
  all: (query: string) => `/api/notes/all?${query}`,
  search: (query: string) => `/api/notes/search?${query}`,
  offlineCache: (query: string) => `/api/notes/offline-cache?${query}`,
  revisions: (id: string, limit: number) => `${oneNote(id)}/revisions?limit=${limit}`,
  revisionRestore: (id: string, rev: number) => `${oneNote(id)}/revisions/${rev}/restore`,
  todo: (noteId: string, blockKey: string) => `${oneNote(noteId)}/todos/${encodeURIComponent(blockKey)}`,
  todoSource: '/api/notes/todo-source',
  share: (id: string) => `${oneNote(id)}/share`,
  taxonomy: (id: string) => `${oneNote(id)}/taxonomy`,
} as const;

const page = (limit: number, offset: number) => `limit=${limit}&offset=${offset}`;

export function fetchDayNotes(date: string): Promise<NoteRecord[]> {
  return apiRequest<NoteRecord[]>(noteAddress.day(date));
}

export function fetchTrashNotes(): Promise<NoteRecord[]> {
  return apiRequest<NoteRecord[]>(noteAddress.trash);
}

export function fetchCalendarMonth(year: number, month: number): Promise<CalendarMonth> {
  return apiRequest<CalendarMonth>(noteAddress.calendar(year, month));
}

export function fetchRecentNotes(limit = NOTE_LIST_PAGE_SIZE, offset = 0): Promise<NoteListItem[]> {
  return apiRequest<NoteListItem[]>(noteAddress.recent(page(limit, offset)));
}

export function fetchAllNotes(limit = NOTE_LIST_PAGE_SIZE, offset = 0): Promise<NotePage<NoteListItem>> {
  return apiRequest<NotePage<NoteListItem>>(noteAddress.all(page(limit, offset)));
}

/** The search call is worth making with a query of two or more characters, or any other filter. */
export function canSearchNotes(params: Omit<NoteSearchParams, 'limit' | 'offset'>): boolean {
  return (params.q ?? '').trim().length >= 2 || !!(params.topic_id || params.tag_id || params.start_date || params.end_date);
}

export function searchQueryString(params: NoteSearchParams): string {
  const query = new URLSearchParams();
  const q = params.q?.trim();
  if (q) query.set('q', q);
  for (const key of ['topic_id', 'tag_id', 'start_date', 'end_date'] as const) {
    const value = params[key];
    if (value) query.set(key, value);
  }
  query.set('limit', String(params.limit));
  query.set('offset', String(params.offset));
  return query.toString();
}

export function searchNotes(params: NoteSearchParams): Promise<NoteSearchResult> {
  return apiRequest<NoteSearchResult>(noteAddress.search(searchQueryString(params)));
}

export function fetchOfflineCachePage(
  limit = OFFLINE_CACHE_PAGE_SIZE,
  offset = 0,
  signal?: AbortSignal,
): Promise<NotePage<NoteRecord>> {
  const path = noteAddress.offlineCache(page(limit, offset));
  return signal ? apiRequest<NotePage<NoteRecord>>(path, { signal }) : apiRequest<NotePage<NoteRecord>>(path);
}

export function fetchNote(id: string): Promise<NoteRecord> {
  return apiRequest<NoteRecord>(noteAddress.one(id));
}

export function createNote(request: NoteCreateRequest): Promise<NoteRecord> {
  const { title, body_md, note_date, client_draft_id } = request;
  return apiRequest<NoteRecord>(noteAddress.collection, {
    method: 'POST',
    body: jsonBody({ title, body_md, note_date, client_draft_id }),
  });
}

export function updateNote(id: string, request: NoteUpdateRequest): Promise<NoteRecord> {
  const { expected_rev, completion_date, title, body_md, note_date } = request;
  return apiRequest<NoteRecord>(noteAddress.one(id), {
    method: 'PATCH',
    body: jsonBody({ expected_rev, completion_date, title, body_md, note_date }),
  });
}

/** Moves the note to the recycle bin; the answer carries nothing the client uses. */
export function deleteNote(id: string, expectedRev: number): Promise<void> {
  return apiSend(noteAddress.one(id), { method: 'DELETE', body: jsonBody({ expected_rev: expectedRev }) });
}

export function restoreNote(id: string, expectedRev: number): Promise<NoteRecord> {
  return apiRequest<NoteRecord>(noteAddress.restore(id), {
    method: 'POST',
    body: jsonBody({ expected_rev: expectedRev }),
  });
}

/** Query keys marked stale after any change to notes, besides the day lists. */
export const NOTE_VIEW_KEYS: readonly (readonly string[])[] = [
  ['notes', 'trash'],
  ['calendar'],
  ['search'],
  ['recent'],
  ['notes', 'all'],
  ['taxonomy', 'topics'],
  ['todos'],
  ['todo-history'],
];

/**
 * Marks the note views stale after a change: the day list of each given date
 * (the old and the new date of a moved note) and every list, count and todo
 * view that a note change can alter. Without dates the day lists are left alone.
 */
export async function refreshNoteViews(
  client: QueryClient,
  dates: readonly (string | null | undefined)[] = [],
): Promise<void> {
  const days = [...new Set(dates.filter((d): d is string => !!d))];
  const keys = [...days.map((d) => ['notes', 'day', d]), ...NOTE_VIEW_KEYS];
  await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey: [...queryKey] })));
}

export interface NoteEditorValues {
  title: string;
  body_md: string;
  note_date: string;
}

/** The editor values of a new note on the selected day. */
export function newNoteDefaults(selectedDate: string): NoteEditorValues {
  return { title: NEW_NOTE_TITLE, body_md: '', note_date: selectedDate };
}

/**
 * Whether the editor holds changes: for a new note, anything but the
 * defaults of the selected day; for an open note, any value that differs
 * from the record.
 */
export function isNoteChanged(
  values: NoteEditorValues,
  base: { isNew: true; selectedDate: string } | { isNew: false; record: NoteRecord },
): boolean {
  const reference = base.isNew ? newNoteDefaults(base.selectedDate) : base.record;
  return (
    values.title !== reference.title || values.body_md !== reference.body_md || values.note_date !== reference.note_date
  );
}

/** The title to save (trimmed), or the feedback text when it is empty. */
export function checkNoteTitle(title: string): { ok: true; title: string } | { ok: false; message: string } {
  const trimmed = title.trim();
  return trimmed ? { ok: true, title: trimmed } : { ok: false, message: EMPTY_TITLE_TEXT };
}
