// Page bundle of the offline-cache benchmark: the real refresh against an
// in-page service answer, next to a bare Dexie bulkPut of the same rows.
import { installRequestGate } from '../../client/core/api';
import { RequestGate } from '../../client/core/requestGate';
import { installOfflineDb } from '../../client/core/offlineDb';
import { OfflineDatabase } from '../../client/core/offlineDatabase';
import { refreshOfflineCache } from '../../client/offline/refresh';
import { replaceOfflineSet } from '../../client/offline/cache';
import { noteListOf } from '../../client/offline/localNotes';

const ACCOUNT = 'bench-account';
let notes: Record<string, unknown>[] = [];
let run = 0;

function makeNotes(count: number): Record<string, unknown>[] {
  const today = new Date();
  const line = '今天记录一些想法，关于工作、阅读和生活中的小事。'.repeat(12);
  return Array.from({ length: count }, (_, i) => {
    const day = new Date(today.getFullYear(), today.getMonth(), today.getDate() - (i % 90));
    const date = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`;
    const stamp = new Date(Date.now() - i * 60_000).toISOString();
    return {
      id: String(100000 + i),
      title: `笔记 ${i}`,
      body_md: `# 笔记 ${i}\n\n${line}\n\n- [ ] 待办 ${i} @due(${date})\n`,
      note_date: date,
      source: 'text',
      pinned: i % 50 === 0,
      client_draft_id: null,
      rev: 1 + (i % 7),
      created_at: stamp,
      updated_at: stamp,
      deleted_at: null,
    };
  });
}

// The service's pages, answered in the page so the figures are the client's own work.
const realFetch = window.fetch.bind(window);
window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
  const url = new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url, location.href);
  if (url.pathname !== '/api/notes/offline-cache') return realFetch(input, init);
  const limit = Number(url.searchParams.get('limit'));
  const offset = Number(url.searchParams.get('offset'));
  // The answer's text is the service's work: written once, outside the timed runs.
  const key = `${limit}:${offset}`;
  let body = pages.get(key);
  if (body === undefined) {
    body = JSON.stringify({ total: notes.length, items: notes.slice(offset, offset + limit) });
    pages.set(key, body);
  }
  return new Response(body, { status: 200, headers: { 'Content-Type': 'application/json' } });
};
const pages = new Map<string, string>();

function freshDb(): OfflineDatabase {
  run += 1;
  const db = new OfflineDatabase(`mellora-bench-${run}-${Date.now()}`);
  installOfflineDb(db);
  return db;
}

declare global {
  interface Window {
    melloraBench: typeof api;
  }
}

const api = {
  setup(count: number) {
    notes = makeNotes(count);
    pages.clear();
    for (let offset = 0; offset < count; offset += 200) {
      pages.set(`200:${offset}`, JSON.stringify({ total: count, items: notes.slice(offset, offset + 200) }));
    }
  },
  /** The refresh as shipped (request gate spacing GETs 150 ms apart). Answers milliseconds. */
  async refreshShipped(): Promise<{ ms: number; rows: number }> {
    const db = freshDb();
    installRequestGate(new RequestGate());
    const t0 = performance.now();
    await refreshOfflineCache(ACCOUNT);
    const ms = performance.now() - t0;
    return { ms, rows: await db.notes.count() };
  },
  /** The refresh with the gate's spacing off: the client's own cost. */
  async refreshUngated(): Promise<{ ms: number; rows: number }> {
    const db = freshDb();
    installRequestGate(new RequestGate({ minIntervalMs: 0 }));
    const t0 = performance.now();
    await refreshOfflineCache(ACCOUNT);
    const ms = performance.now() - t0;
    return { ms, rows: await db.notes.count() };
  },
  /** Baseline: the same rows written with one bare bulkPut. */
  async bulkPut(): Promise<{ ms: number; rows: number }> {
    const db = freshDb();
    const generation = crypto.randomUUID();
    const t0 = performance.now();
    const rows = notes.map((n) => ({ ...n, cacheId: `${ACCOUNT}:${n.id}`, userId: ACCOUNT, syncGeneration: generation }));
    await db.notes.bulkPut(rows as never);
    const ms = performance.now() - t0;
    return { ms, rows: await db.notes.count() };
  },
  /** The refresh's steps after its fetches: the one write (merge and sweep), the list it answers. */
  async phases(): Promise<{ ms: number; rows: number; write: number; list: number }> {
    const db = freshDb();
    const generation = crypto.randomUUID();
    const t0 = performance.now();
    const rows = await replaceOfflineSet(ACCOUNT, notes as never, generation);
    const t1 = performance.now();
    await noteListOf(ACCOUNT, rows ?? []);
    const t2 = performance.now();
    return { ms: t2 - t0, rows: await db.notes.count(), write: t1 - t0, list: t2 - t1 };
  },
};

window.melloraBench = api;
