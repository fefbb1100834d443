// @vitest-environment jsdom
import 'fake-indexeddb/auto';
import { act, renderHook } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { createRef, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshOfflineDb } from '../offline/testing/setup';
import type { EditorSaveInput } from './noteSave';

vi.mock('../ui/ConfirmDialog', () => ({ useConfirm: () => async () => true }));
let finishSave: () => void = () => {};
const saves: EditorSaveInput[] = [];
vi.mock('../offline/save', () => ({
  saveNote: (input: EditorSaveInput) => {
    saves.push(input);
    return new Promise<void>((resolve) => (finishSave = resolve));
  },
}));

const { useMainWindow } = await import('./useMainWindow');
const { SESSION_KEY, ClientSession, installAppSession, sessionState, signOut } = await import('../core/session');
const { installQueryClient } = await import('../core/queryClient');
const { installServiceOrigin } = await import('../core/api');

const user = { id: 'u1', username: 'u', email: 'u@example.test', editor_preferences: {}, session_preferences: {} };
let client: QueryClient;
const requests: string[] = [];

beforeEach(() => {
  freshOfflineDb();
  saves.length = 0;
  requests.length = 0;
  client = new QueryClient();
  installQueryClient(client);
  client.setQueryData(SESSION_KEY, user);
  installAppSession(new ClientSession({}, { online: true, accountId: 'u1' }));
  installServiceOrigin('');
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit = {}) => {
      requests.push(`${init.method ?? 'GET'} ${url}`);
      return new Response(null, { status: 204 });
    }),
  );
});
afterEach(() => vi.unstubAllGlobals());

describe('sign-out and the editor', () => {
  it('waits for an editor save in flight before telling the service', async () => {
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    const hook = renderHook(() => useMainWindow({ account: 'u1', offline: false, listScrollRef: createRef() }), { wrapper });
    await act(() => hook.result.current.ops.newNote());
    let saving: Promise<void> = Promise.resolve();
    act(() => {
      saving = hook.result.current.ops.save(false);
    });
    expect(saves).toHaveLength(1);

    const out = signOut(async () => true, client);
    await vi.waitFor(() => expect(sessionState().signingOut).toBe(true), { timeout: 3000 });
    await new Promise((r) => setTimeout(r, 50));
    expect(requests).toEqual([]);
    // The save began under this account; the sign-out turned its check false.
    expect(saves[0].stillCurrent?.()).toBe(false);

    await act(async () => {
      finishSave();
      await saving;
    });
    expect(await out).toEqual({ status: 'signed-out' });
    expect(requests).toEqual(['POST /api/auth/logout']);
  });
});
