import { PAGE_SIZE } from './searchCriteria';

/** Pages of search and all-notes answers: {total, items}. */
export interface TotalPage<T> {
  total: number;
  items: T[];
}

/** Next offset of a list that reports its total, or undefined when every row is loaded. */
export function nextOffsetByTotal<T>(pages: TotalPage<T>[]): number | undefined {
  if (pages.length === 0) return 0;
  const loaded = pages.reduce((n, p) => n + p.items.length, 0);
  const total = pages[pages.length - 1].total;
  return loaded < total ? loaded : undefined;
}

/**
 * Next offset of the recent list, which answers bare arrays: ask again only
 * while the last page was full. A last page of exactly 50 rows therefore leads
 * to one more request, and an empty answer ends paging.
 */
export function nextOffsetByFullPage<T>(pages: T[][]): number | undefined {
  if (pages.length === 0) return 0;
  if (pages[pages.length - 1].length !== PAGE_SIZE) return undefined;
  return pages.reduce((n, p) => n + p.length, 0);
}
