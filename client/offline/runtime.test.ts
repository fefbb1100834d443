import { beforeEach, describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/react-query';
import { freshOfflineDb } from './testing/setup';

vi.mock('./syncNow', async (importOriginal) => {
  const original = await importOriginal<typeof import('./syncNow')>();
  return { ...original, syncNow: vi.fn(async () => 'ok'), isSyncRunning: vi.fn(() => false) };
});

import { ClientSession, installAppSession } from '../core/session';
import { enqueueDraft } from './drafts';
import { REPLAY_INTERVAL_MS, startReplaySchedule, type ReplayScheduleEnv } from './runtime';
import { isSyncRunning, syncNow } from './syncNow';

const A = 'acct-1';

function fakeEnv() {
  const listeners = new Map<string, Set<() => void>>();
  const intervals: { run: () => void; ms: number }[] = [];
  const target = {
    addEventListener: (type: string, fn: () => void) => void (listeners.get(type) ?? listeners.set(type, new Set()).get(type)!).add(fn),
    removeEventListener: (type: string, fn: () => void) => void listeners.get(type)?.delete(fn),
  };
  const env: ReplayScheduleEnv = {
    events: target as never,
    document: target as never,
    setInterval: (run, ms) => intervals.push({ run, ms }) - 1,
    clearInterval: (i) => void intervals.splice(i as number, 1),
  };
  const fire = (type: string) => listeners.get(type)?.forEach((fn) => fn());
  const count = () => [...listeners.values()].reduce((n, s) => n + s.size, 0);
  return { env, fire, intervals, count };
}

const settle = () => new Promise((r) => setTimeout(r, 50));

describe('replay schedule', () => {
  beforeEach(() => {
    freshOfflineDb();
    vi.mocked(syncNow).mockClear();
    vi.mocked(isSyncRunning).mockReturnValue(false);
    installAppSession(new ClientSession({}, { online: true, accountId: A, offlineOnly: false }));
  });

  it('runs at once and on online, focus, visibility and every 30 s, only when something waits', async () => {
    const { env, fire, intervals, count } = fakeEnv();
    const stop = startReplaySchedule(A, new QueryClient(), env);
    await settle();
    expect(syncNow).not.toHaveBeenCalled(); // nothing queued
    expect(intervals.map((i) => i.ms)).toEqual([REPLAY_INTERVAL_MS]);

    await enqueueDraft(A, null, null, 'k', { title: 't', body_md: '', note_date: '2026-01-05' });
    for (const type of ['online', 'focus', 'visibilitychange']) fire(type);
    intervals[0].run();
    await settle();
    expect(syncNow).toHaveBeenCalledTimes(4);

    vi.mocked(isSyncRunning).mockReturnValue(true);
    fire('focus');
    installAppSession(new ClientSession({}, { online: false, accountId: A }));
    vi.mocked(isSyncRunning).mockReturnValue(false);
    fire('focus');
    await settle();
    expect(syncNow).toHaveBeenCalledTimes(4);

    stop();
    expect(count()).toBe(0);
    expect(intervals).toEqual([]);
  });
});
