// React access to the session. Views read the account, the online flag and
// offline mode here; the session gate reads the ["session"] query.

import { useSyncExternalStore } from 'react';
import { useQuery } from '@tanstack/react-query';
import {
  isOfflineMode,
  sessionQueryOptions,
  sessionState,
  subscribeSessionState,
  type SessionClientState,
  type SessionUser,
} from './session';

/** The session client state (online flag, epoch, sign-out state…). */
export function useSessionState(): SessionClientState {
  return useSyncExternalStore(subscribeSessionState, sessionState, sessionState);
}

/**
 * The ["session"] query, as the session gate shows it. Renders again when
 * the whole cache is cleared, so the session is read anew.
 */
export function useSessionQuery() {
  useSessionState().cacheGeneration;
  return useQuery(sessionQueryOptions);
}

/** The signed-in user, or null (signed out, or not read yet). */
export function useSessionUser(): SessionUser | null {
  const { data } = useSessionQuery();
  return data ?? null;
}

/** The platform's online flag. */
export function useOnline(): boolean {
  return useSessionState().online;
}

/** Offline mode: no network, or a session restored from the local copy. */
export function useOfflineMode(): boolean {
  return isOfflineMode(useSessionState());
}
