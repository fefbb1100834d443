import type { Table } from 'dexie';
import { WRITE_SLICE, cacheIdOf, fullSyncDb, type CopyRow } from './db';
import {
  ESTIMATE_INVALID_TEXT,
  SNAPSHOT_ACCOUNT_CHANGED_TEXT,
  SNAPSHOT_FETCH_FAILED_TEXT,
  SNAPSHOT_WRITE_FAILED_TEXT,
  quotaExceededText,
} from './messages';
import { AccountChanged, disabled, holdOrAbort, inDesktopHost, serialPerAccount } from './run';
import type { ContinueCheck, RequestOperation, RunResult } from './run';
import type { QuotaEstimator } from './quota';

export const SNAPSHOT_PATH = '/api/sync/snapshot';

interface SnapshotAnswer {
  cursor: string;
  estimatedBytes: unknown;
  notes: unknown[];
  todos: unknown[];
  occurrences: unknown[];
  attachments: unknown[];
}

const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** The answer's parts; null for an answer that is no snapshot at all. */
function readAnswer(raw: unknown): SnapshotAnswer | null {
  if (!isObject(raw) || typeof raw.cursor !== 'string' || raw.cursor === '') return null;
  const counts = isObject(raw.counts) ? raw.counts : {};
  return {
    cursor: raw.cursor,
    estimatedBytes: counts.estimated_bytes ?? 0,
    notes: list(raw.notes),
    todos: list(raw.todos),
    occurrences: list(raw.todo_occurrences),
    attachments: list(raw.attachments),
  };
}

/** The service's records as rows of the account; records without an id are left out. */
export function rowsOf(account: string, records: unknown[]): CopyRow[] {
  const rows: CopyRow[] = [];
  for (const record of records) {
    if (!isObject(record) || typeof record.id !== 'string' || record.id === '') continue;
    rows.push({ ...record, id: record.id, cacheId: cacheIdOf(account, record.id), accountId: account });
  }
  return rows;
}

/** Turns records into rows a slice at a time, so no single task maps the whole snapshot. */
async function putRecords<R extends CopyRow>(table: Table<R, string>, account: string, records: unknown[], check: ContinueCheck) {
  for (let at = 0; at < records.length; at += WRITE_SLICE) {
    holdOrAbort(check);
    const rows = rowsOf(account, records.slice(at, at + WRITE_SLICE));
    if (rows.length > 0) await table.bulkPut(rows as R[]);
  }
}

/**
 * Rebuilds the account's copy from a snapshot: the old rows and the new ones
 * never mix, because the delete, every put and the cursor commit together.
 */
export function fullSnapshot(
  request: RequestOperation,
  account: string,
  check: ContinueCheck,
  quota: QuotaEstimator,
): Promise<RunResult> {
  if (!inDesktopHost()) return Promise.resolve(disabled());
  return serialPerAccount(account, () => takeSnapshot(request, account, check, quota));
}

async function takeSnapshot(
  request: RequestOperation,
  account: string,
  check: ContinueCheck,
  quota: QuotaEstimator,
): Promise<RunResult> {
  const changed = (): RunResult => ({ status: 'error', message: SNAPSHOT_ACCOUNT_CHANGED_TEXT, cursor: null });
  const failed = (message: string): RunResult => ({ status: 'error', message, cursor: null });
  if (!check()) return changed();

  let answer: SnapshotAnswer | null;
  try {
    answer = readAnswer(await request(SNAPSHOT_PATH));
  } catch {
    return check() ? failed(SNAPSHOT_FETCH_FAILED_TEXT) : changed();
  }
  if (!check()) return changed();
  if (!answer) return failed(SNAPSHOT_FETCH_FAILED_TEXT);

  const granted = await quota().catch(() => null);
  if (!check()) return changed();
  const estimate = answer.estimatedBytes;
  if (granted !== null) {
    if (typeof estimate !== 'number' || !Number.isFinite(estimate) || estimate < 0) return failed(ESTIMATE_INVALID_TEXT);
    if (estimate > granted) return failed(quotaExceededText(estimate, granted));
  }

  const takenAt = new Date().toISOString();
  const db = fullSyncDb();
  try {
    await db.transaction('rw', db.allTables(), async () => {
      for (const table of [db.notes, ...db.childTables()]) {
        holdOrAbort(check);
        await table.where('accountId').equals(account).delete();
      }
      await putRecords(db.notes, account, answer.notes, check);
      await putRecords(db.todos, account, answer.todos, check);
      await putRecords(db.occurrences, account, answer.occurrences, check);
      await putRecords(db.attachments, account, answer.attachments, check);
      holdOrAbort(check);
      await db.syncState.put({ accountId: account, cursor: answer.cursor, updated_at: takenAt, source: 'snapshot' });
      holdOrAbort(check);
    });
  } catch (error) {
    if (error instanceof AccountChanged || !check()) return changed();
    console.warn('writing the snapshot failed', error);
    return failed(SNAPSHOT_WRITE_FAILED_TEXT);
  }
  return { status: 'ok', cursor: answer.cursor };
}
