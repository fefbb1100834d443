import { fetchOfflineCachePage } from '../core/notes';
import { replaceOfflineSet } from './cache';
import { noteListOf } from './localNotes';
import type { NoteRecord } from './types';

export const OFFLINE_CACHE_PAGE = 200;
export const OFFLINE_CACHE_FRESH_MS = 60_000;
export const OFFLINE_CACHE_RETRY_MS = 30_000;

export const REFRESHING_NOTICE = '正在更新离线笔记缓存…';
export const REFRESH_FAILED_NOTICE = '离线缓存暂未更新，联网后仍可继续使用。';

/**
 * Fetches the account's offline set (200 at a time), then writes it under a
 * new generation and sweeps the rows it did not confirm, in one transaction
 * (a failed or aborted fetch leaves the cache as it was). After an abort
 * nothing more is written, the sweep is skipped and the answer is empty.
 */
export async function refreshOfflineCache(account: string, signal?: AbortSignal): Promise<NoteRecord[]> {
  try {
    const items: NoteRecord[] = [];
    let offset = 0;
    for (;;) {
      if (signal?.aborted) return [];
      const page = await fetchOfflineCachePage(OFFLINE_CACHE_PAGE, offset, signal);
      if (signal?.aborted) return [];
      const pageItems = Array.isArray(page?.items) ? page.items : [];
      for (const item of pageItems) items.push(item);
      offset += pageItems.length;
      if (offset >= page.total) break;
      // The service promised more than it sent: the set changed under the
      // paging. Sweeping now could drop notes it still holds; fail instead
      // and let the retry rule run a fresh pass.
      if (pageItems.length === 0) throw new Error('离线缓存更新未完成，请稍后重试。');
    }
    const rows = await replaceOfflineSet(account, items, crypto.randomUUID(), signal);
    if (rows === null || signal?.aborted) return [];
    return await noteListOf(account, rows);
  } catch (error) {
    if (signal?.aborted) return [];
    throw error;
  }
}
