// Service reads behind the calendar and the note lists, with their query keys.
// Each read falls back to local data only when the service cannot be reached
// (isTransientFailure); every other failure is shown as it is.

import { useInfiniteQuery, useQuery, type InfiniteData } from '@tanstack/react-query';
import {
  fetchAllNotes,
  fetchCalendarMonth,
  fetchDayNotes,
  fetchRecentNotes,
  fetchTrashNotes,
  searchNotes,
  type NoteListItem,
  type NoteRecord,
} from '../core/notes';
import {
  localAllNotes,
  localCalendarMonth,
  localDayList,
  localRecent,
  localSearch,
  localTrashList,
} from '../offline/listFallbacks';
import { serviceOrLocal } from '../core/serviceOrLocal';
import type { IsoDate, YearMonth } from '../core/dates';
import { nextOffsetByFullPage, nextOffsetByTotal, type TotalPage } from './paging';
import { hasSearchCriterion, noteSearchParams, PAGE_SIZE, type SearchFields } from './searchCriteria';

export type ListView = 'day' | 'trash' | 'search' | 'recent' | 'all';

/** A row of any list: the list item fields, full records in the day and trash lists. */
export type ListRow = NoteListItem & Partial<Pick<NoteRecord, 'body_md'>>;

export type SearchPage = TotalPage<ListRow> & { query?: string | null };

export const listKeys = {
  calendar: (ym: YearMonth) => ['calendar', ym.year, ym.month] as const,
  dayOrTrash: (view: 'day' | 'trash', date: IsoDate) => ['notes', view, date] as const,
  search: (f: SearchCriteria) =>
    ['search', f.submittedSearch, f.topicId, f.tagId, f.submittedStart, f.submittedEnd] as const,
  recent: () => ['recent'] as const,
  all: () => ['notes', 'all'] as const,
};

export type SearchCriteria = Pick<SearchFields, 'submittedSearch' | 'topicId' | 'tagId' | 'submittedStart' | 'submittedEnd'>;

/**
 * The month summary. Runs whenever a user is signed in; a failure leaves
 * the grid without counts.
 */
export function useCalendarMonth(account: string | null, ym: YearMonth) {
  return useQuery({
    queryKey: listKeys.calendar(ym),
    enabled: account !== null,
    queryFn: () =>
      serviceOrLocal(
        () => fetchCalendarMonth(ym.year, ym.month),
        () => localCalendarMonth(account as string, ym.year, ym.month),
      ),
  });
}

/** The day list and the recycle bin share one query, run only in those two views. */
export function useDayOrTrashList(account: string | null, view: string, date: IsoDate) {
  const mode = view === 'trash' ? 'trash' : 'day';
  return useQuery({
    queryKey: listKeys.dayOrTrash(mode, date),
    enabled: account !== null && (view === 'day' || view === 'trash'),
    queryFn: (): Promise<NoteRecord[]> =>
      mode === 'trash'
        ? serviceOrLocal(() => fetchTrashNotes(), () => localTrashList())
        : serviceOrLocal(
            () => fetchDayNotes(date),
            () => localDayList(account as string, date),
          ),
  });
}

export function useSearchList(account: string | null, active: boolean, f: SearchCriteria) {
  return useInfiniteQuery({
    queryKey: listKeys.search(f),
    enabled: account !== null && active && hasSearchCriterion(f),
    initialPageParam: 0,
    queryFn: ({ pageParam }): Promise<SearchPage> =>
      serviceOrLocal<SearchPage>(
        () => searchNotes(noteSearchParams(f, pageParam)),
        () =>
          localSearch(account as string, {
            q: f.submittedSearch,
            topicId: f.topicId,
            tagId: f.tagId,
            startDate: f.submittedStart || null,
            endDate: f.submittedEnd || null,
            offset: pageParam,
            limit: PAGE_SIZE,
          }),
      ),
    getNextPageParam: (_last, pages) => nextOffsetByTotal(pages),
  });
}

export function useRecentList(account: string | null, active: boolean) {
  return useInfiniteQuery({
    queryKey: listKeys.recent(),
    enabled: account !== null && active,
    initialPageParam: 0,
    queryFn: ({ pageParam }): Promise<ListRow[]> =>
      serviceOrLocal<ListRow[]>(
        () => fetchRecentNotes(PAGE_SIZE, pageParam),
        () => localRecent(account as string, { offset: pageParam, limit: PAGE_SIZE }),
      ),
    getNextPageParam: (_last, pages) => nextOffsetByFullPage(pages),
  });
}

export function useAllList(account: string | null, active: boolean) {
  return useInfiniteQuery({
    queryKey: listKeys.all(),
    enabled: account !== null && active,
    initialPageParam: 0,
    queryFn: ({ pageParam }): Promise<TotalPage<ListRow>> =>
      serviceOrLocal<TotalPage<ListRow>>(
        () => fetchAllNotes(PAGE_SIZE, pageParam),
        () => localAllNotes(account as string, { offset: pageParam, limit: PAGE_SIZE }),
      ),
    getNextPageParam: (_last, pages) => nextOffsetByTotal(pages),
  });
}

/** Rows of an infinite list, flattened in order. */
export function rowsOfPages<P>(data: InfiniteData<P> | undefined, items: (page: P) => ListRow[]): ListRow[] {
  return data ? data.pages.flatMap(items) : [];
}
