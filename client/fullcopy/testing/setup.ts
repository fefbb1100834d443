import 'fake-indexeddb/auto';
import { installShellKind } from '../../core/platform/shellKind';
import { freshOfflineDb } from '../../offline/testing/setup';
import { FullSyncDatabase, installFullSyncDb } from '../db';
import type { FeedItem, FeedPage } from '../feed';

let counter = 0;

/** A fresh, empty full copy (and offline store) for one test, in the desktop host. */
export function freshFullCopy(name = `mellora-fullsync-test-${(counter += 1)}-${Math.random()}`): FullSyncDatabase {
  installShellKind('desktop');
  freshOfflineDb();
  const db = new FullSyncDatabase(name);
  installFullSyncDb(db);
  return db;
}

/** The same database opened again, as after the page was closed and started anew. */
export function reopen(db: FullSyncDatabase): FullSyncDatabase {
  db.close();
  const again = new FullSyncDatabase(db.name);
  installFullSyncDb(again);
  return again;
}

export const note = (id: string, fields: Record<string, unknown> = {}) => ({
  id,
  title: `笔记 ${id}`,
  body_md: '',
  note_date: '2026-01-05',
  source: 'text',
  pinned: false,
  client_draft_id: null,
  rev: 1,
  created_at: '2026-01-01T00:00:00Z',
  updated_at: '2026-01-01T00:00:00Z',
  deleted_at: null,
  is_todo_source: false,
  ...fields,
});

export const todo = (id: string, noteId: string, fields: Record<string, unknown> = {}) => ({
  id,
  note_id: noteId,
  block_key: `b-${id}`,
  text: `待办 ${id}`,
  done: false,
  completed_at: null,
  due_date: null,
  due_time: null,
  priority: null,
  recurrence_frequency: null,
  recurrence_interval: null,
  recurrence_weekday: null,
  recurrence_day_of_month: null,
  indent_level: 0,
  line_index: 0,
  source_rev: 1,
  updated_at: '2026-01-01T00:00:00Z',
  ...fields,
});

export const occurrence = (id: string, noteId: string) => ({
  id,
  note_id: noteId,
  series_id: `s-${id}`,
  block_key: `b-${id}`,
  text: '周期',
  due_date: '2026-01-05',
  due_time: null,
  next_due_date: null,
  completed_at: '2026-01-05T10:00:00Z',
  reopened_at: null,
  changed_at: '2026-01-05T10:00:00Z',
});

export const attachment = (id: string, noteId: string) => ({ id, note_id: noteId, filename: `${id}.pdf`, size: 10 });

/** Feed items: an upsert carries its record under the entity's name. */
export const upsert = (entity: string, record: { id: string }): FeedItem => ({ op: 'upsert', entity, id: record.id, [entity]: record });
export const tombstone = (entity: string, id: string): FeedItem => ({ op: 'tombstone', entity, id });

export interface Snapshot {
  cursor: string;
  counts?: Record<string, unknown>;
  notes?: unknown[];
  todos?: unknown[];
  todo_occurrences?: unknown[];
  attachments?: unknown[];
}

/**
 * A note service's two sync reads: the snapshot, and pages of the feed where
 * page i is asked with cursor "c{i}" and answers next_cursor "c{i+1}".
 */
export class FakeFeed {
  requests: string[] = [];
  fail: (path: string) => boolean = () => false;

  constructor(
    public snapshot: Snapshot = { cursor: 'c0' },
    public pages: FeedItem[][] = [],
  ) {}

  request = async (path: string): Promise<unknown> => {
    this.requests.push(path);
    if (this.fail(path)) throw new TypeError('Failed to fetch');
    if (path === '/api/sync/snapshot') return structuredClone(this.snapshot);
    const url = new URL(path, 'http://service');
    const cursor = url.searchParams.get('cursor') ?? '';
    const at = Number(cursor.slice(1));
    if (at >= this.pages.length) return { items: [], next_cursor: cursor, has_more: false };
    const items = this.pages[at];
    const page: FeedPage = { items: structuredClone(items), next_cursor: `c${at + 1}`, has_more: at + 1 < this.pages.length };
    return page;
  };
}

export const always = () => true;
export const knownQuota = (bytes: number | null) => async () => bytes;
