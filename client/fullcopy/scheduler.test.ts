import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installShellKind } from '../core/platform/shellKind';
import type { FullSyncDatabase } from './db';
import { storedCursor } from './feed';
import { hasBaseline } from './readers';
import { FullSyncScheduler, SCHEDULE_INTERVAL_MS, type SchedulerEnv } from './scheduler';
import { FakeFeed, freshFullCopy, note, todo, upsert } from './testing/setup';
import type { FeedItem } from './feed';

let db: FullSyncDatabase;

beforeEach(() => {
  db = freshFullCopy();
});
afterEach(() => installShellKind(null));

interface Harness {
  env: SchedulerEnv;
  events: EventTarget;
  timers: Array<() => void>;
  todoRuns: string[];
  results: string[];
  setOnline(value: boolean): void;
}

function harness(request: SchedulerEnv['request'], desktop = true): Harness {
  const events = new EventTarget();
  const timers: Array<() => void> = [];
  const todoRuns: string[] = [];
  const results: string[] = [];
  let online = true;
  const env: SchedulerEnv = {
    request,
    quota: async () => null,
    desktop: () => desktop,
    online: () => online,
    syncTodoCommands: async (account, check) => {
      if (check()) todoRuns.push(account);
    },
    events: events as unknown as SchedulerEnv['events'],
    setInterval: (run, ms) => {
      expect(ms).toBe(SCHEDULE_INTERVAL_MS);
      timers.push(run);
      return timers.length - 1;
    },
    clearInterval: (handle) => {
      timers[handle as number] = () => undefined;
    },
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    onResult: (account, result) => results.push(`${account} ${result.status === 'ok' ? 'ok' : result.message}`),
  };
  return { env, events, timers, todoRuns, results, setOnline: (value) => (online = value) };
}

async function settle(scheduler: FullSyncScheduler) {
  for (let i = 0; i < 5; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 5));
    await scheduler.idle();
  }
}

const rowsOf = async (account: string) => (await db.notes.where('accountId').equals(account).primaryKeys()).length;

describe('the scheduler', () => {
  it('takes the snapshot first, then the change feed on each trigger, and replays the todo queue after each', async () => {
    const feed = new FakeFeed({ cursor: 'c0', notes: [note('n1')] }, [[upsert('note', note('n2'))]]);
    const h = harness(feed.request);
    const scheduler = new FullSyncScheduler(h.env);
    await scheduler.setAccount('a');
    await settle(scheduler);
    expect(feed.requests).toEqual(['/api/sync/snapshot']);
    expect(h.todoRuns).toEqual(['a']);

    h.events.dispatchEvent(new Event('focus'));
    await settle(scheduler);
    expect(feed.requests.at(-1)).toBe('/api/sync/changes?cursor=c0&limit=500');
    expect(await storedCursor('a')).toBe('c1');

    h.events.dispatchEvent(new Event('online'));
    await settle(scheduler);
    h.timers.forEach((run) => run());
    await settle(scheduler);
    expect(feed.requests.filter((p) => p.startsWith('/api/sync/changes?cursor=c1'))).toHaveLength(2);
    expect(h.todoRuns).toEqual(['a', 'a', 'a', 'a']);
    scheduler.dispose();
  });

  it.each([
    { name: 'platform offline', desktop: true, online: false },
    { name: 'outside the desktop host', desktop: false, online: true },
  ])('does nothing when $name', async ({ desktop, online }) => {
    const feed = new FakeFeed({ cursor: 'c0' });
    const h = harness(feed.request, desktop);
    h.setOnline(online);
    const scheduler = new FullSyncScheduler(h.env);
    await scheduler.setAccount('a');
    h.events.dispatchEvent(new Event('focus'));
    await settle(scheduler);
    expect(feed.requests).toEqual([]);
    expect(h.todoRuns).toEqual([]);
  });

  it('a failed run does not replay todo commands, and the next trigger tries again', async () => {
    const feed = new FakeFeed({ cursor: 'c0' });
    feed.fail = () => true;
    const h = harness(feed.request);
    const scheduler = new FullSyncScheduler(h.env);
    await scheduler.setAccount('a');
    await settle(scheduler);
    expect(scheduler.lastResult).toMatchObject({ status: 'error', message: '获取全量快照失败，请检查网络后重试。' });
    expect(h.todoRuns).toEqual([]);
    feed.fail = () => false;
    h.events.dispatchEvent(new Event('focus'));
    await settle(scheduler);
    expect(await hasBaseline('a')).toBe(true);
    expect(h.todoRuns).toEqual(['a']);
  });

  it('switching the account during a page commits nothing of it, wipes the former copy and runs for the new account', async () => {
    const feeds: Record<string, FakeFeed> = {};
    let current = 'a';
    let scheduler!: FullSyncScheduler;
    // An item that switches the account while the page is being applied.
    let switched = false;
    const switching = upsert('note', note('late'));
    const page: FeedItem[] = [upsert('note', note('n2')), switching, upsert('todo', todo('t9', 'n2'))];
    feeds.a = new FakeFeed({ cursor: 'c0', notes: [note('n1')] }, [page]);
    feeds.b = new FakeFeed({ cursor: 'c0', notes: [note('b1')] });
    const request = async (path: string) => {
      const answer = (await feeds[current].request(path)) as { items?: FeedItem[] };
      if (answer.items && !switched) {
        let reads = 0;
        Object.defineProperty(answer.items[1], 'entity', {
          get() {
            reads += 1;
            // The first read is the page's survey of its notes; the second is the item's own turn.
            if (reads === 2) {
              switched = true;
              current = 'b';
              void scheduler.setAccount('b');
            }
            return 'note';
          },
        });
      }
      return answer;
    };
    const h = harness(request);
    scheduler = new FullSyncScheduler(h.env);
    await scheduler.setAccount('a');
    await settle(scheduler);
    expect(await rowsOf('a')).toBe(1);

    h.events.dispatchEvent(new Event('focus'));
    await settle(scheduler);
    await scheduler.setAccount('b');
    await settle(scheduler);

    expect(switched).toBe(true);
    expect(await rowsOf('a')).toBe(0);
    expect(await db.todos.count()).toBe(0);
    expect(await hasBaseline('a')).toBe(false);
    expect(await hasBaseline('b')).toBe(true);
    expect((await db.notes.toArray()).map((row) => row.cacheId)).toEqual(['b:b1']);
    expect(h.results.slice(0, 3)).toEqual(['a ok', 'a 账户已变化，已取消增量刷新；本页未提交。', 'b ok']);
    expect(h.todoRuns.slice(0, 2)).toEqual(['a', 'b']);
    expect(h.todoRuns.slice(1).every((account) => account === 'b')).toBe(true);
  });

  it('signing out (no account) wipes the copy and removes the triggers', async () => {
    const feed = new FakeFeed({ cursor: 'c0', notes: [note('n1')] });
    const h = harness(feed.request);
    const scheduler = new FullSyncScheduler(h.env);
    await scheduler.setAccount('a');
    await settle(scheduler);
    await scheduler.setAccount(null);
    expect(await rowsOf('a')).toBe(0);
    expect(await hasBaseline('a')).toBe(false);
    const asked = feed.requests.length;
    h.events.dispatchEvent(new Event('focus'));
    h.timers.forEach((run) => run());
    await settle(scheduler);
    expect(feed.requests).toHaveLength(asked);
  });

  it('a copy left by another account before this page started is wiped when an account is set', async () => {
    const feed = new FakeFeed({ cursor: 'c0', notes: [note('n1')] });
    const first = new FullSyncScheduler(harness(feed.request).env);
    await first.setAccount('old');
    await settle(first);
    first.dispose();
    expect(await rowsOf('old')).toBe(1);

    const second = new FullSyncScheduler(harness(feed.request).env);
    await second.setAccount('new');
    await settle(second);
    expect(await rowsOf('old')).toBe(0);
    expect(await hasBaseline('old')).toBe(false);
    expect(await hasBaseline('new')).toBe(true);
  });

  it('the wipe waits for a run of the former account at most 40 × 25 ms', async () => {
    let release!: () => void;
    const stuck = new Promise<unknown>((resolve) => (release = () => resolve({ cursor: 'c0', notes: [note('n1')] })));
    const h = harness(() => stuck);
    const slept = vi.fn((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
    h.env.sleep = slept;
    const scheduler = new FullSyncScheduler(h.env);
    await scheduler.setAccount('a');
    await new Promise((resolve) => setTimeout(resolve, 5));
    await scheduler.setAccount(null);
    expect(slept).toHaveBeenCalledTimes(40);
    expect(slept.mock.calls.every(([ms]) => ms === 25)).toBe(true);
    release();
    await settle(scheduler);
    expect(await hasBaseline('a')).toBe(false);
  });
});
