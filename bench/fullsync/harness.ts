// Page bundle of the full-copy benchmark: a snapshot of 10,000 notes and
// 20,000 todos, then 10 change-feed pages of 500 items, applied by the real
// code from in-page answers; next to a bare Dexie bulkPut of the same rows
// into a database of the same schema.
import { installShellKind } from '../../client/core/platform/shellKind';
import { FullSyncDatabase, installFullSyncDb } from '../../client/fullcopy/db';
import { incrementalSync } from '../../client/fullcopy/feed';
import { fullSnapshot } from '../../client/fullcopy/snapshot';

const ACCOUNT = 'bench-account';
const PAGE = 500;
let run = 0;

interface Data {
  snapshot: Record<string, unknown>;
  pages: Array<{ items: Record<string, unknown>[]; next_cursor: string; has_more: boolean }>;
}
let data: Data;

function makeData(notes: number, todos: number, pages: number): Data {
  const line = '今天记录一些想法，关于工作、阅读和生活中的小事。'.repeat(12);
  const stamp = '2026-01-05T08:00:00Z';
  const date = (i: number) => `2025-${String(1 + (i % 12)).padStart(2, '0')}-${String(1 + (i % 28)).padStart(2, '0')}`;
  const note = (i: number, rev: number) => ({
    id: String(100000 + i),
    title: `笔记 ${i}`,
    body_md: `# 笔记 ${i}\n\n${line}\n\n- [ ] 待办 ${i} @due(${date(i)})\n- [ ] 另一项\n`,
    note_date: date(i),
    source: 'text',
    pinned: i % 50 === 0,
    client_draft_id: null,
    rev,
    created_at: stamp,
    updated_at: stamp,
    deleted_at: null,
    is_todo_source: false,
  });
  const todo = (j: number, rev: number) => ({
    id: String(500000 + j),
    note_id: String(100000 + Math.floor(j / 2)),
    block_key: `b${j % 2}`,
    text: `待办 ${j}`,
    done: j % 3 === 0,
    completed_at: null,
    due_date: date(j),
    due_time: null,
    priority: null,
    recurrence_frequency: null,
    recurrence_interval: null,
    recurrence_weekday: null,
    recurrence_day_of_month: null,
    indent_level: 0,
    line_index: j % 2,
    source_rev: rev,
    updated_at: stamp,
  });
  const snapshot = {
    cursor: 'c0',
    counts: { estimated_bytes: 0 },
    notes: Array.from({ length: notes }, (_, i) => note(i, 1)),
    todos: Array.from({ length: todos }, (_, j) => todo(j, 1)),
    todo_occurrences: [],
    attachments: [],
  };
  // Each page: a third notes at a new revision (which drops their todos),
  // the rest the todos of those notes and of others.
  const feed = Array.from({ length: pages }, (_, p) => {
    const items: Record<string, unknown>[] = [];
    for (let k = 0; items.length < PAGE; k += 1) {
      const i = (p * 997 + k * 13) % notes;
      if (k % 3 === 0) items.push({ op: 'upsert', entity: 'note', id: String(100000 + i), note: note(i, 2 + p) });
      else items.push({ op: 'upsert', entity: 'todo', id: String(500000 + 2 * i + (k % 2)), todo: todo(2 * i + (k % 2), 2 + p) });
    }
    return { items, next_cursor: `c${p + 1}`, has_more: p + 1 < pages };
  });
  return { snapshot, pages: feed };
}

const request = async (path: string): Promise<unknown> => {
  if (path === '/api/sync/snapshot') return data.snapshot;
  const cursor = new URL(path, location.href).searchParams.get('cursor') ?? 'c0';
  return data.pages[Number(cursor.slice(1))];
};

function freshDb(): FullSyncDatabase {
  run += 1;
  const db = new FullSyncDatabase(`mellora-fullsync-bench-${run}-${Date.now()}`);
  installFullSyncDb(db);
  return db;
}

// Long tasks of the page, by phase.
let phase: 'idle' | 'snapshot' | 'pages' = 'idle';
const longest = { snapshot: 0, pages: 0 };
new PerformanceObserver((list) => {
  for (const entry of list.getEntries()) if (phase !== 'idle') longest[phase] = Math.max(longest[phase], entry.duration);
}).observe({ type: 'longtask', buffered: false });

/** The largest delay of a 10 ms timer while `work` runs: how long the page could not answer. */
async function withTimerLag<T>(work: () => Promise<T>): Promise<{ value: T; lag: number }> {
  let lag = 0;
  let last = performance.now();
  const timer = setInterval(() => {
    const now = performance.now();
    lag = Math.max(lag, now - last - 10);
    last = now;
  }, 10);
  try {
    return { value: await work(), lag };
  } finally {
    clearInterval(timer);
  }
}

const rowsOf = (records: unknown[]) =>
  (records as Array<Record<string, unknown>>).map((r) => ({ ...r, cacheId: `${ACCOUNT}:${String(r.id)}`, accountId: ACCOUNT }));

const api = {
  setup(notes: number, todos: number, pages: number) {
    installShellKind('desktop');
    data = makeData(notes, todos, pages);
  },

  /** The baseline: the same rows with one bare bulkPut per table (snapshot), then per page. */
  async bulkPut() {
    const db = freshDb();
    longest.snapshot = 0;
    longest.pages = 0;
    const started = performance.now();
    phase = 'snapshot';
    await db.transaction('rw', db.allTables(), async () => {
      await db.notes.bulkPut(rowsOf(data.snapshot.notes as unknown[]) as never);
      await db.todos.bulkPut(rowsOf(data.snapshot.todos as unknown[]) as never);
      await db.syncState.put({ accountId: ACCOUNT, cursor: 'c0', updated_at: '', source: 'snapshot' });
    });
    const snapshotMs = performance.now() - started;
    phase = 'pages';
    for (const page of data.pages) {
      const notes = page.items.filter((i) => i.entity === 'note').map((i) => i.note);
      const todos = page.items.filter((i) => i.entity === 'todo').map((i) => i.todo);
      await db.transaction('rw', db.allTables(), async () => {
        await db.notes.bulkPut(rowsOf(notes) as never);
        await db.todos.bulkPut(rowsOf(todos) as never);
        await db.syncState.put({ accountId: ACCOUNT, cursor: page.next_cursor, updated_at: '', source: 'incremental' });
      });
    }
    const ms = performance.now() - started;
    await new Promise((resolve) => setTimeout(resolve, 50));
    phase = 'idle';
    db.close();
    return { ms, snapshotMs, pagesMs: ms - snapshotMs, rows: await countRows(db.name), longSnapshot: longest.snapshot, longPages: longest.pages };
  },

  /** The real snapshot and change feed. */
  async fullCopy() {
    const db = freshDb();
    longest.snapshot = 0;
    longest.pages = 0;
    const started = performance.now();
    phase = 'snapshot';
    const snap = await withTimerLag(() => fullSnapshot(request, ACCOUNT, () => true, async () => null));
    const snapshotMs = performance.now() - started;
    phase = 'pages';
    const feed = await withTimerLag(() => incrementalSync(request, ACCOUNT, () => true));
    const ms = performance.now() - started;
    // Let the observer deliver the last entries.
    await new Promise((resolve) => setTimeout(resolve, 50));
    phase = 'idle';
    if (snap.value.status !== 'ok' || feed.value.status !== 'ok') throw new Error(`run failed: ${JSON.stringify([snap.value, feed.value])}`);
    db.close();
    return {
      ms,
      snapshotMs,
      pagesMs: ms - snapshotMs,
      rows: await countRows(db.name),
      longSnapshot: longest.snapshot,
      longPages: longest.pages,
      lagSnapshot: snap.lag,
      lagPages: feed.lag,
    };
  },
};

async function countRows(name: string): Promise<number> {
  const db = new FullSyncDatabase(name);
  const total = (await db.notes.count()) + (await db.todos.count());
  db.close();
  return total;
}

declare global {
  interface Window {
    melloraFullSyncBench: typeof api;
  }
}
window.melloraFullSyncBench = api;
