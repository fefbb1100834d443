import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueryClient } from '@tanstack/react-query';
import { createQueryClient } from '../core/queryClient';
import { ClientSession, installAppSession, SESSION_KEY, startSessionRuntime } from '../core/session';
import { installShellKind } from '../core/platform/shellKind';
import { fullCopySource, setFullCopySource } from '../offline/seams';
import { hasBaseline } from './readers';
import type { SchedulerEnv } from './scheduler';
import { fullSyncScheduler, startFullCopy } from './start';
import { FakeFeed, freshFullCopy, note } from './testing/setup';

let client: QueryClient;
let stops: Array<() => void> = [];

beforeEach(() => {
  freshFullCopy();
  installAppSession(new ClientSession({}, { online: true }));
  client = createQueryClient();
  stops = [startSessionRuntime(client, { events: new EventTarget() as unknown as Window })];
});
afterEach(() => {
  stops.forEach((stop) => stop());
  setFullCopySource(null);
  installShellKind(null);
});

function env(feed: FakeFeed, desktop = true): SchedulerEnv {
  return {
    request: (path) => feed.request(path),
    quota: async () => null,
    desktop: () => desktop,
    online: () => true,
    syncTodoCommands: async () => undefined,
    events: null,
    setInterval: () => 0,
    clearInterval: () => undefined,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  };
}

const user = (id: string) => ({ id, username: id, email: `${id}@example.com`, editor_preferences: {}, session_preferences: {} });

// Background runs finish on their own time, which on a busy machine can be long.
const eventually = (check: () => Promise<void>) => vi.waitFor(check, { timeout: 10_000, interval: 20 });

async function settled() {
  for (let i = 0; i < 5; i += 1) {
    await new Promise((resolve) => setTimeout(resolve, 10));
    await fullSyncScheduler()?.idle();
  }
}

describe('startFullCopy', () => {
  it('outside the desktop host registers nothing', () => {
    stops.push(startFullCopy(env(new FakeFeed(), false)));
    expect(fullCopySource()).toBeNull();
  });

  it('follows the session: fills the copy for the account, wipes it on sign-out and on another account', async () => {
    const feed = new FakeFeed({ cursor: 'c0', notes: [note('n1')] });
    stops.push(startFullCopy(env(feed), client));
    expect(fullCopySource()).not.toBeNull();

    client.setQueryData(SESSION_KEY, user('a'));
    await eventually(async () => expect(await hasBaseline('a')).toBe(true));
    expect(await fullCopySource()!.note!('a', 'n1')).toMatchObject({ id: 'n1', offline_editable: true });
    expect(await fullCopySource()!.incrementalSync('a')).toEqual({ ok: true, message: null });

    client.setQueryData(SESSION_KEY, user('b'));
    await eventually(async () => {
      expect(await hasBaseline('a')).toBe(false);
      expect(await hasBaseline('b')).toBe(true);
    });

    client.setQueryData(SESSION_KEY, null);
    await eventually(async () => expect(await hasBaseline('b')).toBe(false));
  });

  it('a change-feed run asked through the source stops once the session has another account', async () => {
    const feed = new FakeFeed({ cursor: 'c0' }, [[]]);
    stops.push(startFullCopy(env(feed), client));
    client.setQueryData(SESSION_KEY, user('a'));
    await eventually(async () => expect(await hasBaseline('a')).toBe(true));
    await settled();
    const request = feed.request;
    feed.request = async (path) => {
      client.setQueryData(SESSION_KEY, user('b'));
      return request(path);
    };
    expect(await fullCopySource()!.incrementalSync('a')).toEqual({ ok: false, message: '账户已变化，已取消增量刷新；本页未提交。' });
  });
});
