// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderHook, waitFor } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';

vi.mock('../core/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../core/api')>();
  return { ...original, apiRequest: vi.fn() };
});

import { apiRequest } from '../core/api';
import { installFirstScreenDrawn } from '../core/firstScreen';
import { installOfflineDb, openOfflineDb, openedOfflineDb } from '../core/offlineDb';
import { ClientSession, installAppSession, readSession } from '../core/session';
import { useOfflineCacheRefresh } from './hooks';

const A = 'acct-1';
const offlineCacheCalls = () => vi.mocked(apiRequest).mock.calls.filter(([path]) => String(path).includes('offline-cache'));

function renderRefresh(ready: boolean) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
  return renderHook((props: { ready: boolean }) => useOfflineCacheRefresh(props.ready), { wrapper, initialProps: { ready } });
}

beforeEach(async () => {
  installOfflineDb(null);
  installFirstScreenDrawn(false);
  await new Promise((resolve) => {
    const request = indexedDB.deleteDatabase('mellora-offline');
    request.onsuccess = request.onerror = request.onblocked = resolve;
  });
  vi.mocked(apiRequest).mockReset();
  vi.mocked(apiRequest).mockImplementation(async (path: string) => {
    if (path === '/api/auth/me') return { id: A, username: 'u', email: 'u@example.test', editor_preferences: {}, session_preferences: {} };
    if (path.includes('offline-cache')) return { items: [], total: 0 };
    throw new Error(`unexpected request ${path}`);
  });
});

afterEach(() => {
  openedOfflineDb()?.close();
  installOfflineDb(null);
  installFirstScreenDrawn(false);
});

describe('the offline cache refresh held back for the first screen', () => {
  it('shows as running from the start, runs once ready, and ends with the local copy of the user stored', async () => {
    // At start the copy of the user waits for the first screen (which never settles here).
    await readSession();
    expect(openedOfflineDb()).toBeNull();
    installAppSession(new ClientSession({}, { online: true, accountId: A, offlineOnly: false }));

    const { result, rerender } = renderRefresh(false);
    expect(result.current.refreshing).toBe(true);
    expect(offlineCacheCalls()).toHaveLength(0);

    rerender({ ready: true });
    await waitFor(() => expect(offlineCacheCalls()).toHaveLength(1));
    await waitFor(() => expect(result.current.refreshing).toBe(false));
    // An offline start right now finds both the cache and the user.
    expect((await (await openOfflineDb()).users.get('lastKnownUser'))?.user).toMatchObject({ id: A });
  });

  it.each([
    ['offline', { online: false, accountId: A }],
    ['restored from the local copy', { online: true, accountId: A, offlineOnly: true }],
    ['signed out', { online: true, accountId: null }],
  ])('shows nothing while %s', (_name, state) => {
    installAppSession(new ClientSession({}, state));
    expect(renderRefresh(false).result.current.refreshing).toBe(false);
  });
});
