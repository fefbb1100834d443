// The signed-in account: reading it at start (with an offline start from the
// local copy of the user), sign-in, registration, sign-out, the online flag,
// the account epoch and the account scope check.
//
// The session itself lives in the query cache under ["session"]. A
// ClientSession keeps what the client holds beside it; the page has one
// (`appSession()`), and the module-level functions delegate to it, so callers
// need not know the instance. A test installs a fresh instance for each case.
// Its state:
//
//   online            the platform's online flag, driven by online/offline events
//   accountId         the account of the ["session"] entry (null: none or unknown)
//   offlineOnly       the session was restored from the local copy
//   epoch             rises on every change of accountId and on a confirmed sign-out
//   signingOut        a confirmed sign-out is running; every scope check is false
//   signingOutAccount the account being signed out
//   signOutAcknowledged the service has acknowledged the sign-out
//   cacheGeneration   rises whenever the whole query cache is cleared, so the
//                     session gate renders again and reads the session anew
//
// Invariant: while signingOut is true no scope check made for any account
// holds, and local data of an account is wiped only after the service has
// acknowledged its sign-out (or another account has taken its place).

import type { QueryClient } from '@tanstack/react-query';
import { ApiError, ApiResponseError, apiRequest, apiSend, errorMessage, isTransientFailure } from './api';
import { queryClient } from './queryClient';
import { onServiceBack, type ServiceReachability } from './reachability';
import { currentDeviceLabel } from './sessionDevice';
import {
  normalizeEditorPreferences,
  normalizeSessionPreferences,
  type EditorPreferences,
  type SessionPreferences,
} from './preferences';
import { afterFirstScreen } from './firstScreen';
import { accountRowCount, openOfflineDb, openedOfflineDb, readUserRow, type UserRow } from './offlineDb';
import { LAST_KNOWN_USER_KEY, isRetiredAccount, reinstateAccount, wipeAccountData } from './wipe';
import { clientPlatform } from './platform/shellKind';

/** The session user record, as normalised on arrival. */
export interface SessionUser {
  id: string;
  username: string;
  email: string;
  editor_preferences: EditorPreferences;
  session_preferences: SessionPreferences;
  /** Client side only: restored from the local copy because the service was unreachable. */
  offline_only?: boolean;
  [extra: string]: unknown;
}

export const SESSION_KEY = ['session'] as const;
export const TODO_NOTE_WRITE_KEY = ['todo-note-write'] as const;

// ---------------------------------------------------------------------------
// Client state

export interface SessionClientState {
  online: boolean;
  accountId: string | null;
  offlineOnly: boolean;
  epoch: number;
  signingOut: boolean;
  signingOutAccount: string | null;
  signOutAcknowledged: boolean;
  cacheGeneration: number;
}

function freshState(online: boolean): SessionClientState {
  return {
    online,
    accountId: null,
    offlineOnly: false,
    epoch: 0,
    signingOut: false,
    signingOutAccount: null,
    signOutAcknowledged: false,
    cacheGeneration: 0,
  };
}

/** Offline mode: no network, or a session restored from the local copy. */
export function isOfflineMode(current: SessionClientState = app.state()): boolean {
  return !current.online || current.offlineOnly;
}

// ---------------------------------------------------------------------------
// Hooks for other subsystems

export interface SessionAccountInfo {
  accountId: string | null;
  offlineOnly: boolean;
  user: SessionUser | null;
}

export type AccountListener = (info: SessionAccountInfo) => void;

/**
 * Work that sign-out must wait for. `beginSignOut` marks the account as
 * signing out and resolves once its running work (the todo replay) has ended;
 * `abortSignOut` lifts the mark when the sign-out failed before the service
 * acknowledged it; `waitForWrites` resolves when no write of the account is
 * in flight (called before the service call and again before the wipe).
 */
export interface SignOutParticipant {
  beginSignOut?(accountId: string): Promise<void> | void;
  abortSignOut?(accountId: string): void;
  waitForWrites?(accountId: string): Promise<void> | void;
}

export type SessionResetReason = 'signed-in' | 'signed-out';
export type ResetHandler = (reason: SessionResetReason) => void;

// ---------------------------------------------------------------------------
// Records

function isPlain(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isSessionUser(value: unknown): value is SessionUser {
  return isPlain(value) && typeof value.id === 'string' && value.id !== '';
}

/**
 * Normal form of a user record from the service or the local copy. The
 * preference records are normalised, further members kept as they come, and
 * `offline_only` dropped (it is set only where a local copy is restored).
 * Throws ApiResponseError for something that is not a user record.
 */
export function normalizeSessionUser(raw: unknown, status = 200): SessionUser {
  if (!isSessionUser(raw)) throw new ApiResponseError(status);
  const { offline_only: _dropped, ...rest } = raw;
  return {
    ...rest,
    id: raw.id,
    username: typeof raw.username === 'string' ? raw.username : '',
    email: typeof raw.email === 'string' ? raw.email : '',
    editor_preferences: normalizeEditorPreferences(raw.editor_preferences),
    session_preferences: normalizeSessionPreferences(raw.session_preferences),
  };
}

// A local copy of the user taken before the database was opened waits here
// until the first screen is drawn (storing it would fetch the database
// library before that screen needs it); reads see it meanwhile.
let unstoredUser: Record<string, unknown> | null = null;
let storing: Promise<void> | null = null;

/** The stored row of the local copy (or the one waiting to be stored); throws when unreadable. */
async function localUserRow(): Promise<UserRow | undefined> {
  if (unstoredUser && !isRetiredAccount(String(unstoredUser.id))) return { id: LAST_KNOWN_USER_KEY, user: unstoredUser };
  return readUserRow(LAST_KNOWN_USER_KEY);
}

function userOfRow(row: UserRow | undefined): SessionUser | null {
  return row && isSessionUser(row.user) ? normalizeSessionUser(row.user) : null;
}

/** The local copy of the last user, or null (none, unreadable or damaged). */
export async function readLocalUser(): Promise<SessionUser | null> {
  try {
    return userOfRow(await localUserRow());
  } catch (error) {
    console.warn('reading the local copy of the user failed', error);
    return null;
  }
}

/**
 * Stores the local copy of the user that waits for the first screen now
 * (nothing when none waits; dropped when its account was wiped meanwhile).
 */
export async function storeWaitingLocalUser(): Promise<void> {
  const user = unstoredUser;
  if (!user) return;
  try {
    const db = await openOfflineDb();
    // A copy adopted meanwhile (or a wipe of the account) wins.
    if (unstoredUser === user && !isRetiredAccount(String(user.id))) await db.users.put({ id: LAST_KNOWN_USER_KEY, user });
  } catch (error) {
    console.warn('storing the local copy of the user failed', error);
  } finally {
    if (unstoredUser === user) unstoredUser = null;
  }
}

/** Stores the copy waiting in `unstoredUser` once the first screen is drawn. */
function storeLocalUserLater(): Promise<void> {
  storing ??= afterFirstScreen()
    .then(storeWaitingLocalUser)
    .finally(() => {
      storing = null;
      if (unstoredUser) void storeLocalUserLater();
    });
  return storing;
}

/**
 * Makes `user` the local copy. When the copy names another account, that
 * account's offline data is wiped first, so no data of one account is ever
 * shown under another. A failed wipe stops here (the caller fails).
 */
async function adoptLocalUser(user: SessionUser, storeAfterFirstScreen = false): Promise<void> {
  let row: UserRow | undefined;
  try {
    row = await localUserRow();
  } catch (error) {
    console.warn('reading the local copy of the user failed', error);
  }
  const previous = userOfRow(row);
  if (previous && previous.id !== user.id) await wipeAccountData(previous.id);
  reinstateAccount(user.id);
  const { offline_only: _dropped, ...stored } = user;
  // The same copy is not written again.
  if (previous?.id === user.id && JSON.stringify(row?.user) === JSON.stringify(stored)) return;
  if (storeAfterFirstScreen && !openedOfflineDb()) {
    unstoredUser = stored;
    void storeLocalUserLater();
    return;
  }
  unstoredUser = null;
  try {
    await (await openOfflineDb()).users.put({ id: LAST_KNOWN_USER_KEY, user: stored });
  } catch (error) {
    // Without a local copy the client only loses its offline start.
    console.warn('storing the local copy of the user failed', error);
  }
}

// ---------------------------------------------------------------------------
// Reading the session

/** The query function of ["session"]: a user record, or null when signed out. */
export async function readSession(): Promise<SessionUser | null> {
  let raw: unknown;
  try {
    raw = await apiRequest('/api/auth/me');
  } catch (error) {
    if (error instanceof ApiError && error.status === 401) return null;
    if (isTransientFailure(error)) {
      const local = await readLocalUser();
      if (local) return { ...local, offline_only: true };
    }
    throw error;
  }
  const user = normalizeSessionUser(raw);
  // At start the first screen does not wait for the database library.
  await adoptLocalUser(user, true);
  return user;
}

/** Options of the ["session"] query: never retried by the cache. */
export const sessionQueryOptions = {
  queryKey: SESSION_KEY,
  queryFn: readSession,
  retry: false,
} as const;

/** The session in the cache: a user, null (signed out) or undefined (not read yet). */
export function currentSessionUser(client: QueryClient = queryClient()): SessionUser | null | undefined {
  const data = client.getQueryData<SessionUser | null>(SESSION_KEY);
  return data === undefined ? undefined : isSessionUser(data) ? data : null;
}

/** Reads the session again (retry button, online event). */
export function refreshSession(client: QueryClient = queryClient()): Promise<void> {
  return client.invalidateQueries({ queryKey: SESSION_KEY });
}

/**
 * Replaces the session by a user record that a settings call returned, and
 * keeps the local copy in step.
 */
export async function adoptSessionUser(raw: unknown, client: QueryClient = queryClient()): Promise<SessionUser> {
  const user = normalizeSessionUser(raw);
  await adoptLocalUser(user);
  client.setQueryData(SESSION_KEY, user);
  return user;
}

// ---------------------------------------------------------------------------
// Sign-in, registration

export interface RegistrationAnswer {
  message: string;
  [extra: string]: unknown;
}

/** Creates an account (it is not signed in); answers the service's notice. */
export async function register(username: string, email: string, password: string): Promise<RegistrationAnswer> {
  const answer = await apiRequest<unknown>('/api/auth/register', {
    method: 'POST',
    body: JSON.stringify({ username: username.trim(), email, password }),
  });
  const fields = isPlain(answer) ? answer : {};
  return { ...fields, message: typeof fields.message === 'string' ? fields.message : '' };
}

// ---------------------------------------------------------------------------
// Sign-out

export interface ConfirmationRequest {
  title: string;
  message: string;
  confirmLabel?: string;
  tone?: 'default' | 'danger';
}

export type SignOutResult =
  | { status: 'cancelled' }
  | { status: 'signed-out' }
  | { status: 'failed'; message: string };

export const SIGN_OUT_TITLE = '退出并清除本地数据？';
export const SIGN_OUT_CONFIRM = '退出并清除';

export function signOutMessage(unsynced: number): string {
  return unsynced > 0
    ? `此设备上有 ${unsynced} 条未同步内容，包括笔记草稿和待办操作。退出会清除本设备的离线缓存及队列，未同步内容无法恢复。`
    : '退出会清除此设备上该账户的离线笔记缓存。';
}

/** Local drafts plus local todo commands of an account. */
export async function countUnsynced(accountId: string): Promise<number> {
  const [drafts, commands] = await Promise.all([
    accountRowCount('drafts', accountId),
    accountRowCount('todoCommands', accountId),
  ]);
  return drafts + commands;
}

/** Resolves once no todo-note write (mutation key ["todo-note-write"]) is in flight. */
export function waitForTodoNoteWrites(client: QueryClient = queryClient()): Promise<void> {
  const idle = () => client.isMutating({ mutationKey: TODO_NOTE_WRITE_KEY }) === 0;
  if (idle()) return Promise.resolve();
  return new Promise<void>((resolve) => {
    const unsubscribe = client.getMutationCache().subscribe(() => {
      if (!idle()) return;
      unsubscribe();
      resolve();
    });
  });
}

/** How often a session restored from the local copy asks the service again. */
export const LOCAL_SESSION_RECHECK_MS = 30_000;

export interface SessionRuntimeOptions {
  /** Where online/offline and focus events come from (the environment's by default). */
  events?: Pick<Window, 'addEventListener' | 'removeEventListener'>;
}

// ---------------------------------------------------------------------------
// The client session

/** What a ClientSession reads from the page; the defaults are the browser's. */
export interface SessionEnvironment {
  /** The platform's online flag: the start value and the check before a recheck. */
  platformOnline(): boolean;
  /** Where online/offline and focus events come from; none: no events and no recheck timer. */
  events: Pick<Window, 'addEventListener' | 'removeEventListener'> | undefined;
  /** Tells when a request finds the service answering again. */
  reachability: Pick<ServiceReachability, 'onBack'>;
}

function browserEnvironment(): SessionEnvironment {
  return {
    platformOnline: () => typeof navigator === 'undefined' || navigator.onLine !== false,
    events: typeof window === 'undefined' ? undefined : window,
    reachability: { onBack: onServiceBack },
  };
}

export class ClientSession {
  private current: SessionClientState;
  private readonly env: SessionEnvironment;
  private readonly stateListeners = new Set<() => void>();
  private readonly accountListeners = new Set<AccountListener>();
  private readonly participants = new Set<SignOutParticipant>();
  private readonly resetHandlers = new Set<ResetHandler>();

  /** `initial` sets fields of the start state (a test starts from a given account). */
  constructor(env: Partial<SessionEnvironment> = {}, initial: Partial<SessionClientState> = {}) {
    this.env = { ...browserEnvironment(), ...env };
    this.current = { ...freshState(this.env.platformOnline()), ...initial };
  }

  /** The current client state (a new object after every change). */
  state(): SessionClientState {
    return this.current;
  }

  /** Subscribes to client state changes; returns the unsubscribe. */
  subscribe(listener: () => void): () => void {
    this.stateListeners.add(listener);
    return () => this.stateListeners.delete(listener);
  }

  private update(patch: Partial<SessionClientState>): void {
    this.current = { ...this.current, ...patch };
    for (const listener of [...this.stateListeners]) listener();
  }

  /** The account epoch: compare two readings to notice a change of account. */
  accountEpoch(): number {
    return this.current.epoch;
  }

  /**
   * Runs `listener` whenever the session's account changes (sign-in, start-up,
   * another account answering, sign-out: accountId null) or the session gains
   * or loses `offline_only`. The todo queue, the full synchronisation, the draft
   * replay, the offline-cache refresh and the share intake attach here.
   */
  onAccountChange(listener: AccountListener): () => void {
    this.accountListeners.add(listener);
    return () => this.accountListeners.delete(listener);
  }

  registerSignOutParticipant(participant: SignOutParticipant): () => void {
    this.participants.add(participant);
    return () => this.participants.delete(participant);
  }

  /**
   * Called after a sign-in (clear the editor's feedback line) and after a
   * sign-out (reset the whole editor state: no open note, no new note, no task
   * focus, no feedback line, no conflict, the local sync queue closed).
   */
  onReset(handler: ResetHandler): () => void {
    this.resetHandlers.add(handler);
    return () => this.resetHandlers.delete(handler);
  }

  private runResetHandlers(reason: SessionResetReason): void {
    for (const handler of [...this.resetHandlers]) {
      try {
        handler(reason);
      } catch (error) {
        console.error('session reset handler failed', error);
      }
    }
  }

  /**
   * Empties the whole query cache. The session gate renders again on the new
   * generation and reads the session anew.
   */
  clearQueryCache(client: QueryClient): void {
    client.clear();
    this.update({ cacheGeneration: this.current.cacheGeneration + 1 });
  }

  /**
   * A check that stays true while the session's account is still `accountId`,
   * the account epoch has not moved since the check was made, the cache's
   * ["session"] entry names that account, and no sign-out is under way.
   */
  accountScopeCheck(accountId: string, client: QueryClient): () => boolean {
    const epoch = this.current.epoch;
    return () => {
      const state = this.current;
      return (
        state.accountId === accountId &&
        state.epoch === epoch &&
        !state.signingOut &&
        currentSessionUser(client)?.id === accountId
      );
    };
  }

  /**
   * Signs in. On success the previous account's local data is wiped when it was
   * another account, the local copy replaced, the whole cache cleared and the
   * session set. On failure nothing local changes and the error is raised.
   */
  async signIn(email: string, password: string, client: QueryClient): Promise<SessionUser> {
    const raw = await apiRequest('/api/auth/login', {
      method: 'POST',
      body: JSON.stringify({
        email,
        password,
        device_label: currentDeviceLabel(),
        client_platform: clientPlatform(),
      }),
    });
    const user = normalizeSessionUser(raw);
    await adoptLocalUser(user);
    this.clearQueryCache(client);
    client.setQueryData(SESSION_KEY, user);
    this.runResetHandlers('signed-in');
    return user;
  }

  private async waitForAccountWrites(accountId: string, client: QueryClient): Promise<void> {
    await waitForTodoNoteWrites(client);
    for (const participant of [...this.participants]) await participant.waitForWrites?.(accountId);
  }

  /**
   * Signs the current account out after the user confirms: waits for its todo
   * work, tells the service, then wipes its local data and clears the cache.
   * A failure before the service acknowledged leaves everything as it was.
   */
  async signOut(
    confirm: (request: ConfirmationRequest) => Promise<boolean>,
    client: QueryClient,
  ): Promise<SignOutResult> {
    const user = currentSessionUser(client);
    if (!user || this.current.signingOut) return { status: 'cancelled' };
    const accountId = user.id;

    let unsynced = 0;
    try {
      unsynced = await countUnsynced(accountId);
    } catch (error) {
      console.warn('counting unsynced items failed', error);
    }
    const confirmed = await confirm({
      title: SIGN_OUT_TITLE,
      message: signOutMessage(unsynced),
      confirmLabel: SIGN_OUT_CONFIRM,
      tone: 'danger',
    });
    if (!confirmed || this.current.signingOut) return { status: 'cancelled' };

    this.update({ epoch: this.current.epoch + 1, signingOut: true });
    this.update({ signingOutAccount: accountId, signOutAcknowledged: false });
    try {
      for (const participant of [...this.participants]) await participant.beginSignOut?.(accountId);
      await this.waitForAccountWrites(accountId, client);
      await apiSend('/api/auth/logout', { method: 'POST' });
      this.update({ signOutAcknowledged: true });
    } catch (error) {
      if (!this.current.signOutAcknowledged) {
        for (const participant of [...this.participants]) {
          try {
            participant.abortSignOut?.(accountId);
          } catch (abortError) {
            console.error('lifting the sign-out mark failed', abortError);
          }
        }
        this.update({ signingOut: false });
      }
      this.update({ signingOutAccount: null, signOutAcknowledged: false });
      return { status: 'failed', message: errorMessage(error) };
    }

    // The service has ended the session: from here on the account is gone
    // whatever happens locally, so the cache is cleared even when the wipe
    // fails (the data then goes with the next sign-in of another account).
    let wipeFailure: unknown = null;
    try {
      await this.waitForAccountWrites(accountId, client);
      await client.cancelQueries({ queryKey: ['offline-cache', accountId] });
      await wipeAccountData(accountId);
    } catch (error) {
      wipeFailure = error;
    }
    this.clearQueryCache(client);
    this.runResetHandlers('signed-out');
    this.update({ signingOut: false, signingOutAccount: null, signOutAcknowledged: false });
    return wipeFailure ? { status: 'failed', message: errorMessage(wipeFailure) } : { status: 'signed-out' };
  }

  private notifyAccountListeners(user: SessionUser | null): void {
    const info: SessionAccountInfo = { accountId: this.current.accountId, offlineOnly: this.current.offlineOnly, user };
    for (const listener of [...this.accountListeners]) {
      try {
        listener(info);
      } catch (error) {
        console.error('account change listener failed', error);
      }
    }
  }

  /** Brings accountId / offlineOnly / epoch in line with the ["session"] entry. */
  private syncAccountFromCache(client: QueryClient): void {
    const user = currentSessionUser(client) ?? null;
    const accountId = user ? user.id : null;
    const offlineOnly = Boolean(user?.offline_only);
    if (accountId === this.current.accountId && offlineOnly === this.current.offlineOnly) return;
    const previous = this.current.accountId;
    const accountChanged = accountId !== previous;
    this.update({ accountId, offlineOnly, epoch: accountChanged ? this.current.epoch + 1 : this.current.epoch });
    if (accountChanged && previous !== null && accountId !== null) {
      // Another account answered the session: nothing read for the previous
      // one (lists, calendar, notes) may show under it.
      client.removeQueries({ predicate: (query) => query.queryKey[0] !== SESSION_KEY[0] });
    }
    this.notifyAccountListeners(user);
  }

  /**
   * Starts following the ["session"] entry and the platform's online and
   * offline events. A session restored from the local copy is also read again
   * as soon as any request finds the service answering again, on focus and
   * every 30 seconds while the platform is online: the service coming back
   * after an outage fires no "online" event, and without this the client would
   * stay in offline mode, its drafts unsent, until the network itself changed.
   * Returns the stop function. Called once at start.
   */
  startRuntime(client: QueryClient, options: SessionRuntimeOptions = {}): () => void {
    const events = options.events ?? this.env.events;
    const unsubscribeCache = client.getQueryCache().subscribe((event) => {
      if (event.query.queryKey.length === 1 && event.query.queryKey[0] === SESSION_KEY[0]) this.syncAccountFromCache(client);
    });
    this.syncAccountFromCache(client);

    const onOnline = () => {
      this.update({ online: true });
      void refreshSession(client);
    };
    const onOffline = () => this.update({ online: false });
    const recheckLocalSession = () => {
      if (!this.current.offlineOnly || !this.current.online) return;
      if (!this.env.platformOnline()) return;
      if (client.isFetching({ queryKey: SESSION_KEY }) > 0) return;
      void refreshSession(client);
    };
    const timer = events ? setInterval(recheckLocalSession, LOCAL_SESSION_RECHECK_MS) : null;
    const stopServiceBack = this.env.reachability.onBack(recheckLocalSession);
    events?.addEventListener('online', onOnline);
    events?.addEventListener('offline', onOffline);
    events?.addEventListener('focus', recheckLocalSession);
    return () => {
      unsubscribeCache();
      stopServiceBack();
      if (timer !== null) clearInterval(timer);
      events?.removeEventListener('online', onOnline);
      events?.removeEventListener('offline', onOffline);
      events?.removeEventListener('focus', recheckLocalSession);
    };
  }
}

// ---------------------------------------------------------------------------
// The page's session, and the functions that delegate to it

let app = new ClientSession();

/** The page's session. */
export function appSession(): ClientSession {
  return app;
}

/** Makes `session` the page's session (a test starts each case with a fresh one). */
export function installAppSession(session: ClientSession): void {
  app = session;
}

export function sessionState(): SessionClientState {
  return app.state();
}

export function subscribeSessionState(listener: () => void): () => void {
  return app.subscribe(listener);
}

export function accountEpoch(): number {
  return app.accountEpoch();
}

export function onSessionAccountChange(listener: AccountListener): () => void {
  return app.onAccountChange(listener);
}

export function registerSignOutParticipant(participant: SignOutParticipant): () => void {
  return app.registerSignOutParticipant(participant);
}

export function onSessionReset(handler: ResetHandler): () => void {
  return app.onReset(handler);
}

export function clearQueryCache(client: QueryClient = queryClient()): void {
  app.clearQueryCache(client);
}

export function accountScopeCheck(accountId: string, client: QueryClient = queryClient()): () => boolean {
  return app.accountScopeCheck(accountId, client);
}

export function signIn(email: string, password: string, client: QueryClient = queryClient()): Promise<SessionUser> {
  return app.signIn(email, password, client);
}

export function signOut(
  confirm: (request: ConfirmationRequest) => Promise<boolean>,
  client: QueryClient = queryClient(),
): Promise<SignOutResult> {
  return app.signOut(confirm, client);
}

export function startSessionRuntime(client: QueryClient = queryClient(), options: SessionRuntimeOptions = {}): () => void {
  return app.startRuntime(client, options);
}
