// The board's notes side and activity calls, with the query keys of the
// board. The todo page is the todo layer's fetchBoardTodos.

import { apiRequest } from '../core/api';
import type { ActivityDay, BoardRange } from './boardBuckets';

export const BOARD_NOTES_PAGE = 50;
export const BOARD_TODOS_PAGE = 100;

export interface BoardNoteRow {
  id: string;
  title: string;
  note_date: string;
  pinned: boolean;
}

export interface BoardNotePage {
  total: number;
  items: BoardNoteRow[];
}

export const boardKey = ['board'] as const;
export const boardActivityKey = (account: string, r: BoardRange) => ['board', 'activity', account, r.start, r.end] as const;
export const boardNotesKey = (account: string, r: BoardRange, selected: readonly string[]) =>
  ['board', 'notes', account, r.start, r.end, selected] as const;
export const boardTodosKey = (account: string, r: BoardRange, selected: readonly string[]) =>
  ['board', 'todos', account, r.start, r.end, selected] as const;

export async function fetchBoardActivity(r: BoardRange): Promise<ActivityDay[]> {
  const query = new URLSearchParams({ start_date: r.start, end_date: r.end });
  const answer = await apiRequest<{ days?: ActivityDay[] }>(`/api/board/activity?${query}`);
  return Array.isArray(answer.days) ? answer.days : [];
}

export function fetchBoardNotes(r: BoardRange, selected: readonly string[], offset: number): Promise<BoardNotePage> {
  const query = new URLSearchParams({ start_date: r.start, end_date: r.end, limit: String(BOARD_NOTES_PAGE), offset: String(offset) });
  for (const range of selected) query.append('selected_range', range);
  return apiRequest<BoardNotePage>(`/api/board/notes?${query}`);
}
