import type { NoteRow } from '../core/offlineDb';
import { openOfflineDb, openedOfflineDb } from '../core/offlineDb';
import { insideOfflineWindow } from './dates';
import type { NoteRecord } from './types';
import { isRetiredAccount } from '../core/wipe';

export const LOCAL_GENERATION = 'local';

export function cacheIdOf(account: string, noteId: string): string {
  return `${account}:${noteId}`;
}

/** The service record as stored: client-only flags are never kept. */
export function rowOf(account: string, note: NoteRecord, generation: string): NoteRow {
  const { offline_draft: _d, offline_editable: _e, ...rest } = note as NoteRecord & {
    offline_draft?: unknown;
    offline_editable?: unknown;
  };
  return { ...rest, cacheId: cacheIdOf(account, note.id), userId: account, syncGeneration: generation } as NoteRow;
}

/** A cached row back as a note record, without the local keys. */
export function recordOf(row: NoteRow): NoteRecord {
  const { cacheId: _c, userId: _u, syncGeneration: _g, ...rest } = row;
  return rest as unknown as NoteRecord;
}

/**
 * Writes one service record through to the cache. A newer cached revision
 * wins whichever write comes last; todo-source notes and notes that left
 * the offline window are removed instead. Nothing is written for an
 * account whose data was wiped.
 */
export async function cacheNote(account: string, note: NoteRecord, now: Date = new Date()): Promise<void> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  const key = cacheIdOf(account, note.id);
  await db.transaction('rw', db.notes, async () => {
    if (isRetiredAccount(account)) return;
    if (note.is_todo_source) {
      await db.notes.delete(key);
      return;
    }
    const existing = await db.notes.get(key);
    if (existing && existing.rev > note.rev) return;
    if (!insideOfflineWindow(note, now)) {
      await db.notes.delete(key);
      return;
    }
    await db.notes.put(rowOf(account, note, existing?.syncGeneration ?? LOCAL_GENERATION));
  });
}

/**
 * Merges one page of the offline-cache answer under `generation`. Items are
 * not tested against the window: the service decides the offline set. A
 * cached row with a higher revision keeps its content and is re-stamped.
 * Read and write in bulk inside the one transaction: a page is 200 notes.
 */
export async function mergeOfflinePage(
  account: string,
  items: NoteRecord[],
  generation: string,
  signal?: AbortSignal,
): Promise<void> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  await db.transaction('rw', db.notes, () => mergeRows(account, items, generation, signal));
}

/** The merge of mergeOfflinePage, inside the caller's transaction; answers the rows written. */
async function mergeRows(
  account: string,
  items: NoteRecord[],
  generation: string,
  signal?: AbortSignal,
): Promise<NoteRow[]> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  if (signal?.aborted) return [];
  const keys = items.map((item) => cacheIdOf(account, item.id));
  const existing = await db.notes.bulkGet(keys);
  if (signal?.aborted) return [];
  const put: NoteRow[] = [];
  const removed: string[] = [];
  items.forEach((item, i) => {
    const row = existing[i];
    if (item.is_todo_source) removed.push(keys[i]);
    else if (row && row.rev > item.rev) put.push({ ...row, syncGeneration: generation });
    else put.push(rowOf(account, item, generation));
  });
  if (removed.length) await db.notes.bulkDelete(removed);
  if (put.length) await db.notes.bulkPut(put);
  return put;
}

/**
 * The whole offline set in one transaction: merges `items` as
 * mergeOfflinePage does and deletes the account's rows they did not confirm,
 * as sweepOfflineCache would. One transaction instead of one per page and a
 * sweep (each waits for its commit to reach the disk), and only the rows
 * that exist are read. Answers the account's rows as they are once it
 * commits, in key order as a read of them would give them, so that the
 * caller need not read them back; null when `signal` aborted it.
 */
export async function replaceOfflineSet(
  account: string,
  items: NoteRecord[],
  generation: string,
  signal?: AbortSignal,
): Promise<NoteRow[] | null> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  return db.transaction('rw', db.notes, async () => {
    if (signal?.aborted) return null;
    // Keys only: the rows themselves are read just where a page item meets one.
    const cached = new Set(await db.notes.where('userId').equals(account).primaryKeys());
    const keys = items.map((item) => cacheIdOf(account, item.id));
    const meeting = keys.filter((key) => cached.has(key));
    const existing = new Map<string, NoteRow>();
    for (const row of meeting.length ? await db.notes.bulkGet(meeting) : []) if (row) existing.set(row.cacheId, row);
    if (signal?.aborted) return null;
    // A note sent twice (the set changed under the paging) is stored once, the last write winning.
    const put = new Map<string, NoteRow>();
    items.forEach((item, i) => {
      const key = keys[i];
      const row = existing.get(key);
      if (item.is_todo_source) put.delete(key);
      else put.set(key, row && row.rev > item.rev ? { ...row, syncGeneration: generation } : rowOf(account, item, generation));
    });
    // Todo sources and rows the set no longer holds.
    const stale = [...cached].filter((key) => !put.has(key));
    if (stale.length) await db.notes.bulkDelete(stale);
    if (put.size) await db.notes.bulkPut([...put.values()]);
    return [...put.values()].sort((a, b) => (a.cacheId < b.cacheId ? -1 : a.cacheId > b.cacheId ? 1 : 0));
  });
}

/** Deletes every row of the account that the refresh `generation` did not confirm. */
export async function sweepOfflineCache(account: string, generation: string, signal?: AbortSignal): Promise<number> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  return db.transaction('rw', db.notes, async () => {
    if (signal?.aborted) return 0;
    // Keys only: the rows themselves (with their bodies) are never read.
    const mine = new Set(await db.notes.where('userId').equals(account).primaryKeys());
    const unconfirmed = await db.notes.where('syncGeneration').notEqual(generation).primaryKeys();
    const stale = unconfirmed.filter((key) => mine.has(key));
    await db.notes.bulkDelete(stale);
    return stale.length;
  });
}
