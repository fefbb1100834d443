import { offlineDb } from './db';

export const LAST_KNOWN_USER_KEY = 'lastKnownUser';

/**
 * Deletes an account's cached notes, drafts and todo commands, and the local
 * copy of the user when it is that account's, in one transaction: either all
 * of the account's data is gone or none of it is.
 */
export async function wipeAccountData(accountId: string): Promise<void> {
  const db = offlineDb();
  await db.transaction('rw', [db.notes, db.drafts, db.todoCommands, db.users], async () => {
    await db.notes.where('userId').equals(accountId).delete();
    await db.drafts.where('userId').equals(accountId).delete();
    await db.todoCommands.where('userId').equals(accountId).delete();
    const local = await db.users.get(LAST_KNOWN_USER_KEY);
    if (local && local.user?.id === accountId) await db.users.delete(LAST_KNOWN_USER_KEY);
  });
}
