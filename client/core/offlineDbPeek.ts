// A look into "mellora-offline" with plain IndexedDB, for what the first
// screen reads before the database library is loaded: the local copy of the
// user and whether an account has queued rows. It never creates the
// database nor changes it: a database that does not exist yet (or lacks the
// table) reads as empty.

const DATABASE = 'mellora-offline';

/** Opens the database as it is, or answers null when it does not exist. */
function openExisting(name: string): Promise<IDBDatabase | null> {
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = indexedDB.open(name);
    } catch (error) {
      reject(error);
      return;
    }
    let missing = false;
    // Opening without a version creates a missing database: abort that.
    request.onupgradeneeded = () => {
      missing = true;
      request.transaction?.abort();
    };
    request.onsuccess = () => {
      const db = request.result;
      db.onversionchange = () => db.close();
      resolve(db);
    };
    request.onerror = (event) => {
      if (missing) {
        event.preventDefault();
        resolve(null);
      } else reject(request.error);
    };
    request.onblocked = () => reject(new Error('the local database is busy'));
  });
}

/** Runs one read on `table` (undefined when the database or the table is missing). */
async function readTable<T>(table: string, read: (store: IDBObjectStore) => IDBRequest<T>, name = DATABASE): Promise<T | undefined> {
  const db = await openExisting(name);
  if (!db) return undefined;
  try {
    if (!db.objectStoreNames.contains(table)) return undefined;
    return await new Promise<T>((resolve, reject) => {
      const request = read(db.transaction(table, 'readonly').objectStore(table));
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  } finally {
    db.close();
  }
}

/** The row under `key` in `table`, or undefined. */
export function peekRow(table: string, key: string, name?: string): Promise<unknown> {
  return readTable(table, (store) => store.get(key), name);
}

/** How many rows of `table` belong to the account (by the userId index). */
export async function peekAccountRowCount(table: string, account: string, name?: string): Promise<number> {
  return (await readTable(table, (store) => store.index('userId').count(account), name)) ?? 0;
}
