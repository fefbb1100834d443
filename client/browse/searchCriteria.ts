import type { IsoDate } from '../core/dates';
import { searchQueryString, type NoteSearchParams } from '../core/notes';

export const SEARCH_MAX_LENGTH = 200;
export const PAGE_SIZE = 50;

export interface SearchFields {
  searchDraft: string;
  submittedSearch: string;
  startDraft: IsoDate | '';
  endDraft: IsoDate | '';
  submittedStart: IsoDate | '';
  submittedEnd: IsoDate | '';
  topicId: string | null;
  tagId: string | null;
}

/** Both bounds set and the start after the end. */
export function rangeInverted(start: string, end: string): boolean {
  return start !== '' && end !== '' && start > end;
}

/** The submit button: a one-character text or an inverted range blocks it; an empty text is allowed. */
export function canSubmitSearch(f: Pick<SearchFields, 'searchDraft' | 'startDraft' | 'endDraft'>): boolean {
  return [...f.searchDraft.trim()].length !== 1 && !rangeInverted(f.startDraft, f.endDraft);
}

/** Whether "清除" is offered: any criterion or draft is present. */
export function hasAnySearchInput(f: SearchFields): boolean {
  return (
    f.submittedSearch !== '' ||
    f.searchDraft !== '' ||
    f.topicId !== null ||
    f.tagId !== null ||
    f.startDraft !== '' ||
    f.endDraft !== '' ||
    f.submittedStart !== '' ||
    f.submittedEnd !== ''
  );
}

/** The search query runs only with at least one criterion. */
export function hasSearchCriterion(
  f: Pick<SearchFields, 'submittedSearch' | 'topicId' | 'tagId' | 'submittedStart' | 'submittedEnd'>,
): boolean {
  return (
    [...f.submittedSearch].length >= 2 ||
    f.topicId !== null ||
    f.tagId !== null ||
    f.submittedStart !== '' ||
    f.submittedEnd !== ''
  );
}

/** The note search call's parameters for one page of the submitted criteria. */
export function noteSearchParams(
  f: Pick<SearchFields, 'submittedSearch' | 'topicId' | 'tagId' | 'submittedStart' | 'submittedEnd'>,
  offset: number,
): NoteSearchParams {
  return {
    q: f.submittedSearch,
    topic_id: f.topicId,
    tag_id: f.tagId,
    start_date: f.submittedStart || null,
    end_date: f.submittedEnd || null,
    limit: PAGE_SIZE,
    offset,
  };
}

/** Query string of the note search for one page. */
export function searchParams(
  f: Pick<SearchFields, 'submittedSearch' | 'topicId' | 'tagId' | 'submittedStart' | 'submittedEnd'>,
  offset: number,
): string {
  return searchQueryString(noteSearchParams(f, offset));
}

/** Lines of the "当前筛选条件" group; empty when no topic, tag or submitted date is active. */
export function activeFilterLabels(
  f: Pick<SearchFields, 'topicId' | 'tagId' | 'submittedStart' | 'submittedEnd'>,
): string[] {
  const labels: string[] = [];
  if (f.topicId) labels.push('已按主题筛选');
  if (f.tagId) labels.push('已按标签筛选');
  if (f.submittedStart || f.submittedEnd) {
    labels.push(`笔记日期：${f.submittedStart || '不限'} 至 ${f.submittedEnd || '不限'}`);
  }
  return labels;
}
