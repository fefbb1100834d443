import type { Table } from 'dexie';
import { cacheIdOf, fullSyncDb, putInSlices, type CopyRow, type FullSyncDatabase, type NoteChildRow } from './db';
import {
  CURSOR_STUCK_TEXT,
  FEED_ACCOUNT_CHANGED_TEXT,
  FEED_FETCH_FAILED_TEXT,
  NO_BASELINE_TEXT,
  PAGE_LIMIT_TEXT,
  PAGE_WRITE_FAILED_TEXT,
} from './messages';
import { AccountChanged, disabled, holdOrAbort, inDesktopHost, serialPerAccount } from './run';
import type { ContinueCheck, RequestOperation, RunResult } from './run';

/*
 * The change feed, one page per transaction. A page's rows and the cursor
 * after it commit together, so whatever stops a run (a failed request, a
 * failed write, a change of account, the page being closed) leaves the copy
 * and its cursor at the end of the last committed page, and the next run
 * asks for the same page again.
 */

export const PAGE_SIZE = 500;
export const MAX_PAGES = 2000;

export type Entity = 'note' | 'todo' | 'todo_occurrence' | 'attachment';

export interface FeedItem {
  op: string;
  entity: string;
  id?: string;
  [member: string]: unknown;
}

export interface FeedPage {
  items: FeedItem[];
  next_cursor: string;
  has_more: boolean;
}

export const changesPath = (cursor: string) =>
  `/api/sync/changes?cursor=${encodeURIComponent(cursor)}&limit=${PAGE_SIZE}`;

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

function readPage(raw: unknown): FeedPage | null {
  if (!isObject(raw) || !Array.isArray(raw.items) || typeof raw.next_cursor !== 'string' || raw.next_cursor === '') return null;
  return { items: raw.items.filter(isObject) as FeedItem[], next_cursor: raw.next_cursor, has_more: raw.has_more === true };
}

/** The account's stored cursor, or null without a baseline. */
export async function storedCursor(account: string): Promise<string | null> {
  const row = await fullSyncDb().syncState.get(account);
  return row ? row.cursor : null;
}

/** Applies the change feed from the stored cursor until the service has no more. */
export function incrementalSync(request: RequestOperation, account: string, check: ContinueCheck): Promise<RunResult> {
  if (!inDesktopHost()) return Promise.resolve(disabled());
  return serialPerAccount(account, () => followFeed(request, account, check));
}

async function followFeed(request: RequestOperation, account: string, check: ContinueCheck): Promise<RunResult> {
  let cursor = await storedCursor(account);
  if (cursor === null) return { status: 'error', message: NO_BASELINE_TEXT, cursor: null };
  let pages = 0;
  let applied = 0;
  for (;;) {
    const stop = (message: string): RunResult => ({ status: 'error', message, cursor });
    if (pages >= MAX_PAGES) return stop(PAGE_LIMIT_TEXT);
    if (!check()) return stop(FEED_ACCOUNT_CHANGED_TEXT);
    let page: FeedPage | null;
    try {
      page = readPage(await request(changesPath(cursor)));
    } catch {
      page = null;
    }
    if (!check()) return stop(FEED_ACCOUNT_CHANGED_TEXT);
    if (!page) return stop(FEED_FETCH_FAILED_TEXT);
    try {
      await applyPage(fullSyncDb(), account, cursor, page, check);
    } catch (error) {
      if (error instanceof AccountChanged || !check()) return stop(FEED_ACCOUNT_CHANGED_TEXT);
      console.warn('applying a change-feed page failed', error);
      return stop(PAGE_WRITE_FAILED_TEXT);
    }
    const from = cursor;
    applied += page.items.length;
    cursor = page.next_cursor;
    pages += 1;
    if (!page.has_more) return { status: 'ok', cursor, pages, applied };
    if (page.next_cursor === from) return { status: 'error', message: CURSOR_STUCK_TEXT, cursor };
  }
}

const TABLE_OF: Record<Entity, 'notes' | 'todos' | 'occurrences' | 'attachments'> = {
  note: 'notes',
  todo: 'todos',
  todo_occurrence: 'occurrences',
  attachment: 'attachments',
};

type ChildTable = 'todos' | 'occurrences' | 'attachments';
const CHILD_TABLES: ChildTable[] = ['todos', 'occurrences', 'attachments'];

/**
 * The page's effect, worked out in memory in feed order over the rows the
 * page's notes had when it began, then written in bulk. Writing row by row
 * in feed order gives the same end state; the bulk writes keep a page of
 * 500 items from costing 500 round trips.
 */
type TableName = keyof PageWrites['puts'];

class PageWrites {
  readonly puts = { notes: new Map<string, CopyRow>(), todos: new Map<string, CopyRow>(), occurrences: new Map<string, CopyRow>(), attachments: new Map<string, CopyRow>() };
  readonly deletes = { notes: new Set<string>(), todos: new Set<string>(), occurrences: new Set<string>(), attachments: new Set<string>() };
  /** Rows of each table by note, as stored when the page began (by cacheId). */
  readonly stored: Record<ChildTable, Map<string, Map<string, NoteChildRow>>> = { todos: new Map(), occurrences: new Map(), attachments: new Map() };
  /** The cacheIds put so far in this page, by note (a put row may since have moved or gone). */
  private readonly putByNote: Record<ChildTable, Map<string, Set<string>>> = { todos: new Map(), occurrences: new Map(), attachments: new Map() };

  put(table: TableName, row: CopyRow): void {
    this.deletes[table].delete(row.cacheId);
    this.puts[table].set(row.cacheId, row);
    if (table === 'notes') return;
    const noteId = String(row.note_id);
    const ids = this.putByNote[table].get(noteId) ?? new Set<string>();
    ids.add(row.cacheId);
    this.putByNote[table].set(noteId, ids);
  }

  remove(table: TableName, cacheId: string): void {
    this.puts[table].delete(cacheId);
    this.deletes[table].add(cacheId);
  }

  /** The rows of a note in a child table as they stand at this point of the page. */
  childrenOf(table: ChildTable, noteId: string): CopyRow[] {
    const rows = new Map<string, CopyRow>();
    for (const [id, row] of this.stored[table].get(noteId) ?? []) {
      if (!this.deletes[table].has(id) && !this.puts[table].has(id)) rows.set(id, row);
    }
    for (const id of this.putByNote[table].get(noteId) ?? []) {
      const row = this.puts[table].get(id);
      if (row && row.note_id === noteId) rows.set(id, row);
    }
    return [...rows.values()];
  }
}

/** Notes the page stores anew (their todos may go) and notes it removes (all their records go). */
function notesTouched(page: FeedPage): { stored: string[]; removed: string[] } {
  const stored = new Set<string>();
  const removed = new Set<string>();
  for (const item of page.items) {
    if (item.entity !== 'note') continue;
    if (item.op === 'tombstone') {
      if (typeof item.id === 'string') removed.add(item.id);
    } else if (isObject(item.note) && typeof item.note.id === 'string') {
      stored.add(item.note.id);
    }
  }
  return { stored: [...stored], removed: [...removed] };
}

/**
 * One page in one transaction over the five tables, with the continue check
 * before the first item, before each item, after the last and after the
 * cursor is written; any failure aborts the whole page.
 */
export async function applyPage(db: FullSyncDatabase, account: string, from: string, page: FeedPage, check: ContinueCheck): Promise<void> {
  await db.transaction('rw', db.allTables(), async () => {
    const writes = new PageWrites();
    const touched = notesTouched(page);
    for (const table of CHILD_TABLES) {
      // A stored note touches only its todos; a removed one all its records.
      const noteIds = table === 'todos' ? [...new Set([...touched.stored, ...touched.removed])] : touched.removed;
      if (noteIds.length === 0) continue;
      // One keyed read per note, all issued at once: the engine answers
      // them in a batch, where a single multi-key cursor walks the index
      // step by step.
      const index = db[table].where('[accountId+note_id]');
      const rows = (await Promise.all(noteIds.map((id) => index.equals([account, id]).toArray()))).flat();
      const byNote = writes.stored[table];
      for (const row of rows) {
        const held = byNote.get(row.note_id) ?? new Map<string, NoteChildRow>();
        held.set(row.cacheId, row);
        byNote.set(row.note_id, held);
      }
    }
    for (const item of page.items) {
      holdOrAbort(check);
      applyItem(writes, account, item);
    }
    holdOrAbort(check);

    for (const table of ['notes', ...CHILD_TABLES] as const) {
      const gone = [...writes.deletes[table]];
      if (gone.length > 0) await db[table].bulkDelete(gone);
      await putInSlices(db[table] as unknown as Table<CopyRow, string>, [...writes.puts[table].values()]);
    }
    const stored = await db.syncState.get(account);
    // Another writer moved the cursor meanwhile: this page was built on rows
    // that are no longer the stored ones.
    if (!stored || stored.cursor !== from) throw new Error('the stored cursor moved while a page was applied');
    await db.syncState.put({ accountId: account, cursor: page.next_cursor, updated_at: new Date().toISOString(), source: 'incremental' });
    holdOrAbort(check);
  });
}

function applyItem(writes: PageWrites, account: string, item: FeedItem): void {
  const table = TABLE_OF[item.entity as Entity];
  if (!table) return; // an entity this client does not keep
  if (item.op === 'tombstone') {
    if (typeof item.id !== 'string' || item.id === '') return;
    writes.remove(table, cacheIdOf(account, item.id));
    if (item.entity === 'note') {
      for (const child of CHILD_TABLES) for (const row of writes.childrenOf(child, item.id)) writes.remove(child, row.cacheId);
    }
    return;
  }
  const record = item[item.entity];
  if (!isObject(record) || typeof record.id !== 'string' || record.id === '') return; // no record: skipped
  const row: CopyRow = { ...record, id: record.id, cacheId: cacheIdOf(account, record.id), accountId: account };
  if (item.entity === 'note') {
    // The note's todos from revisions up to this one are replaced by those
    // the feed carries for it (later in this page or in later pages).
    const rev = Number(record.rev);
    for (const todo of writes.childrenOf('todos', record.id)) {
      if (!(Number(todo.source_rev) > rev)) writes.remove('todos', todo.cacheId);
    }
  }
  writes.put(table, row);
}
