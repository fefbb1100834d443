import { openOfflineDb, openedOfflineDb } from './offlineDb';

export const LAST_KNOWN_USER_KEY = 'lastKnownUser';

// Accounts whose data was wiped on this page (signed out, or replaced by
// another account). A write that arrives after the wipe (the answer of a
// save that was in flight, its offline fallback, a replay step) would leave
// a cache row or a draft behind that the account's next sign-in on this
// device would show or replay: the writers drop such writes. An account
// leaves the set when it becomes the session's account again.
let retired = new Set<string>();

/** Whether the account's local data was wiped and its writes are to be dropped. */
export function isRetiredAccount(accountId: string): boolean {
  return retired.has(accountId);
}

/** The account is the session's account (again): its writes are kept. */
export function reinstateAccount(accountId: string): void {
  retired.delete(accountId);
}

/**
 * Deletes an account's cached notes, drafts and todo commands, and the local
 * copy of the user when it is that account's, in one transaction: either all
 * of the account's data is gone or none of it is. From the start of the wipe
 * on, the account's late writes are dropped.
 */
export async function wipeAccountData(accountId: string): Promise<void> {
  retired.add(accountId);
const db = openedOfflineDb() ?? (await openOfflineDb());
  await db.transaction('rw', [db.notes, db.drafts, db.todoCommands, db.users], async () => {
    await db.notes.where('userId').equals(accountId).delete();
    await db.drafts.where('userId').equals(accountId).delete();
    await db.todoCommands.where('userId').equals(accountId).delete();
    const local = await db.users.get(LAST_KNOWN_USER_KEY);
    if (local && local.user?.id === accountId) await db.users.delete(LAST_KNOWN_USER_KEY);
  });
}

/** Makes `accounts` the page's set of retired accounts; a test installs a fresh, empty set per case. */
export function installRetiredAccounts(accounts: Set<string>): void {
  retired = accounts;
}
