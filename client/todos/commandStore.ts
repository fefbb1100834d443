// The todo command queue's table: every change of a record happens in one
// transaction of the offline store, and every change of a claimed record is
// a compare-and-set on the (status, updatedAt) pair of the copy the actor
// holds. A record changed meanwhile by someone else (a discard during a send,
// a stale reset, a second page on the same store) is never overwritten: the
// change is dropped and the caller told so.
//
// The store is handed the offline database rather than opening it, so this
// module stays below the offline layer; the database's transactions are
// strictly durable (a transition is on disk when its transaction completes).

import type { Table, Transaction } from 'dexie';
import type { TodoCommandPayload, TodoCommandRecord } from './commands';

/** What the queue needs of the offline database. */
export interface TodoCommandDatabase {
  todoCommands: Table<any, string>;
  transaction<T>(mode: 'rw' | 'r', table: Table<any, string>, scope: (tx: Transaction) => Promise<T>): Promise<T>;
}

/** A `sending` record older than this is taken back when the queue is listed. */
export const STALE_SENDING_MS = 60_000;

export interface NewTodoCommand {
  noteId: string;
  blockKey: string;
  baseRev: number;
  payload: TodoCommandPayload;
  targetText?: string | null;
}

/** The conflict as the user saw it when deciding. */
export interface ConflictExpectation {
  id: string;
  operationId: string;
  updatedAt: string;
}

/** The service's words for a stale `expected_source_rev`. */
export const VERSION_CHANGED_TEXT = '笔记版本已变化';

/**
 * Only a refusal because the note moved on may be rebased: its status is
 * absent or 409 and its text carries the service's words for it.
 */
export function isConfirmedVersionConflict(command: Pick<TodoCommandRecord, 'lastStatus' | 'lastError'>): boolean {
  const status = command.lastStatus;
  return (status === undefined || status === null || status === 409) && (command.lastError ?? '').includes(VERSION_CHANGED_TEXT);
}

/**
 * Whether another command of the same note was made at or before this one
 * (or either creation time cannot be read): then this one must wait.
 */
export function hasEarlierCommand(command: TodoCommandRecord, sameNote: readonly TodoCommandRecord[]): boolean {
  const own = at(command.createdAt);
  return sameNote.some((other) => {
    if (other.id === command.id || other.noteId !== command.noteId) return false;
    const theirs = at(other.createdAt);
    return !Number.isFinite(own) || !Number.isFinite(theirs) || theirs <= own;
  });
}

const iso = (ms: number) => new Date(ms).toISOString();
const at = (stamp: string) => Date.parse(stamp);

/** A version stamp strictly later than `previous`, so two writes in one millisecond still differ. */
function laterStamp(now: number, previous?: string | null): string {
  const before = previous ? at(previous) : Number.NaN;
  return iso(Number.isFinite(before) && before >= now ? before + 1 : now);
}

const byCreation = (a: TodoCommandRecord, b: TodoCommandRecord) =>
  a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : a.id < b.id ? -1 : a.id > b.id ? 1 : 0;

export class TodoCommandStore {
  constructor(
    private readonly db: TodoCommandDatabase,
    private readonly clock: () => number = Date.now,
    private readonly uuid: () => string = () => crypto.randomUUID(),
  ) {}

  private get table(): Table<TodoCommandRecord, string> {
    return this.db.todoCommands as Table<TodoCommandRecord, string>;
  }

  private rw<T>(scope: () => Promise<T>): Promise<T> {
    return this.db.transaction('rw', this.db.todoCommands, scope);
  }

  private async accountCommands(account: string): Promise<TodoCommandRecord[]> {
    return (await this.table.where('userId').equals(account).toArray()).sort(byCreation);
  }

  /**
   * Queues a command as `pending`. Its creation time is later than every
   * other command of the same note, so a note's commands never share one.
   */
  enqueue(account: string, command: NewTodoCommand): Promise<TodoCommandRecord> {
    return this.rw(async () => {
      const sameNote = (await this.table.where('noteId').equals(command.noteId).toArray()).filter((c) => c.userId === account);
      const latest = sameNote.reduce((max, c) => Math.max(max, at(c.createdAt)), Number.NEGATIVE_INFINITY);
      const createdAt = iso(Math.max(this.clock(), latest + 1));
      const operationId = this.uuid();
      const record: TodoCommandRecord = {
        id: `${account}:todo:${operationId}`,
        operationId,
        userId: account,
        noteId: command.noteId,
        blockKey: command.blockKey,
        baseRev: command.baseRev,
        payload: command.payload,
        targetText: command.targetText ?? null,
        status: 'pending',
        createdAt,
        updatedAt: createdAt,
        attemptedAt: null,
        lastError: null,
        lastStatus: null,
      };
      await this.table.add(record);
      return record;
    });
  }

  /**
   * The account's commands by creation. A `sending` record untouched for more
   * than 60 seconds (a send that never finished, say because the program
   * ended) is put back to `pending` first.
   */
  list(account: string): Promise<TodoCommandRecord[]> {
    return this.rw(async () => {
      const now = this.clock();
      const commands = await this.accountCommands(account);
      const result: TodoCommandRecord[] = [];
      for (const command of commands) {
        if (command.status === 'sending' && now - at(command.updatedAt) > STALE_SENDING_MS) {
          const back: TodoCommandRecord = { ...command, status: 'pending', updatedAt: laterStamp(now, command.updatedAt) };
          await this.table.put(back);
          result.push(back);
        } else {
          result.push(command);
        }
      }
      return result;
    });
  }

  async count(account: string): Promise<number> {
    return this.table.where('userId').equals(account).count();
  }

  async get(id: string): Promise<TodoCommandRecord | undefined> {
    return this.table.get(id);
  }

  /** `pending` → `sending`; the claimed copy, or null when it is not the account's pending command. */
  claim(account: string, id: string): Promise<TodoCommandRecord | null> {
    return this.rw(async () => {
      const stored = await this.table.get(id);
      if (!stored || stored.userId !== account || stored.status !== 'pending') return null;
      const now = this.clock();
      const claimed: TodoCommandRecord = {
        ...stored,
        status: 'sending',
        updatedAt: laterStamp(now, stored.updatedAt),
        attemptedAt: stored.attemptedAt ?? iso(now),
        lastError: null,
        lastStatus: null,
      };
      await this.table.put(claimed);
      return claimed;
    });
  }

  /** Whether the stored record is still the claimed copy. */
  private async stillClaimed(claimed: TodoCommandRecord): Promise<TodoCommandRecord | null> {
    const stored = await this.table.get(claimed.id);
    return stored && stored.status === 'sending' && stored.updatedAt === claimed.updatedAt ? stored : null;
  }

  /** `sending` → `pending` with the error text; false when the record changed meanwhile. */
  release(claimed: TodoCommandRecord, error: string | null): Promise<boolean> {
    return this.rw(async () => {
      const stored = await this.stillClaimed(claimed);
      if (!stored) return false;
      await this.table.put({ ...stored, status: 'pending', lastError: error, lastStatus: null, updatedAt: laterStamp(this.clock(), stored.updatedAt) });
      return true;
    });
  }

  /** `sending` → `conflict` with the refusal's text and status; false when the record changed meanwhile. */
  conflict(claimed: TodoCommandRecord, error: string, status: number): Promise<boolean> {
    return this.rw(async () => {
      const stored = await this.stillClaimed(claimed);
      if (!stored) return false;
      await this.table.put({ ...stored, status: 'conflict', lastError: error, lastStatus: status, updatedAt: laterStamp(this.clock(), stored.updatedAt) });
      return true;
    });
  }

  /**
   * The service confirmed the command at revision `rev`: the record goes, and
   * the note's later never-tried commands move to `rev` in the same
   * transaction. A record already gone counts as done; one changed meanwhile
   * answers false and stays.
   */
  complete(claimed: TodoCommandRecord, rev: number): Promise<boolean> {
    return this.rw(async () => {
      const stored = await this.table.get(claimed.id);
      if (!stored) return true;
      if (stored.status !== 'sending' || stored.updatedAt !== claimed.updatedAt) return false;
      await this.table.delete(stored.id);
      await this.moveUntried(stored.userId, stored.noteId, rev, (c) => c.createdAt > stored.createdAt);
      return true;
    });
  }

  /**
   * Every pending, never-tried command of the note gets base revision `rev`.
   * Commands already tried keep their base: the service may have applied
   * them at it.
   */
  rebaseUntried(account: string, noteId: string, rev: number): Promise<void> {
    return this.rw(() => this.moveUntried(account, noteId, rev, () => true));
  }

  private async moveUntried(account: string, noteId: string, rev: number, also: (c: TodoCommandRecord) => boolean): Promise<void> {
    const now = this.clock();
    const commands = await this.table.where('noteId').equals(noteId).toArray();
    for (const command of commands) {
      if (command.userId !== account || command.status !== 'pending' || command.attemptedAt !== null || !also(command)) continue;
      await this.table.put({ ...command, baseRev: rev, updatedAt: laterStamp(now, command.updatedAt) });
    }
  }

  /**
   * A conflict the user reviewed is sent again on the latest revision `rev`
   * with a new operation id. Only when the record is still the conflict the
   * user saw (same operation id and `updatedAt`), is a confirmed version
   * conflict, `rev` is above its base and no earlier command of its note
   * waits. The updated record, or null when refused.
   */
  retryConflict(account: string, expected: ConflictExpectation, rev: number): Promise<TodoCommandRecord | null> {
    return this.rw(async () => {
      const stored = await this.repairable(account, expected, rev);
      if (!stored) return null;
      const updated: TodoCommandRecord = {
        ...stored,
        operationId: this.uuid(),
        baseRev: rev,
        status: 'pending',
        updatedAt: laterStamp(this.clock(), stored.updatedAt),
        attemptedAt: null,
        lastError: null,
        lastStatus: null,
      };
      await this.table.put(updated);
      return updated;
    });
  }

  /**
   * A conflict the service already shows in effect: the record goes without
   * a request, and the note's later never-tried commands move to `rev`.
   * Same conditions as `retryConflict`; false when refused.
   */
  resolveConflictAsApplied(account: string, expected: ConflictExpectation, rev: number): Promise<boolean> {
    return this.rw(async () => {
      const stored = await this.repairable(account, expected, rev);
      if (!stored) return false;
      await this.table.delete(stored.id);
      await this.moveUntried(account, stored.noteId, rev, (c) => c.createdAt > stored.createdAt);
      return true;
    });
  }

  private async repairable(account: string, expected: ConflictExpectation, rev: number): Promise<TodoCommandRecord | null> {
    const stored = await this.table.get(expected.id);
    if (!stored || stored.userId !== account || stored.status !== 'conflict') return null;
    if (stored.operationId !== expected.operationId || stored.updatedAt !== expected.updatedAt) return null;
    if (!isConfirmedVersionConflict(stored)) return null;
    if (!Number.isInteger(rev) || rev <= stored.baseRev) return null;
    const sameNote = (await this.table.where('noteId').equals(stored.noteId).toArray()).filter((c) => c.userId === account);
    if (hasEarlierCommand(stored, sameNote)) return null;
    return stored;
  }

  /** Removes a pending or refused command (the user's discard); false when it is sending or gone. */
  discard(account: string, id: string): Promise<boolean> {
    return this.rw(async () => {
      const stored = await this.table.get(id);
      if (!stored || stored.userId !== account || stored.status === 'sending') return false;
      await this.table.delete(id);
      return true;
    });
  }
}
