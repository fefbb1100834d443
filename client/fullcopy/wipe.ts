import Dexie from 'dexie';
import { fullSyncDb } from './db';
import { AccountChanged, holdOrAbort, type ContinueCheck } from './run';

/**
 * Deletes the account's copy and its cursor in one transaction. A failed
 * continue check rolls the wipe back: nothing of it remains.
 */
export async function wipeFullCopy(account: string, check: ContinueCheck): Promise<void> {
  const db = fullSyncDb();
  try {
    // A transaction of its own even when the change of account that asks
    // for it was noticed inside another one (which is about to abort).
    await Dexie.ignoreTransaction(() => db.transaction('rw', db.allTables(), async () => {
      for (const table of [db.notes, ...db.childTables()]) {
        holdOrAbort(check);
        await table.where('accountId').equals(account).delete();
      }
      holdOrAbort(check);
      await db.syncState.delete(account);
    }));
  } catch (error) {
    if (error instanceof AccountChanged) return;
    throw error;
  }
}

/** Accounts that have anything in the copy (rows or a cursor). */
export function accountsInCopy(): Promise<string[]> {
  return Dexie.ignoreTransaction(() => readAccounts());
}

async function readAccounts(): Promise<string[]> {
  const db = fullSyncDb();
  const found = new Set<string>();
  for (const table of [db.notes, ...db.childTables()]) {
    for (const key of await table.orderBy('accountId').uniqueKeys()) found.add(String(key));
  }
  for (const key of await db.syncState.toCollection().primaryKeys()) found.add(String(key));
  return [...found];
}
