// The desktop's todo command queue put together: the table in the offline
// store, the replay with the offline pieces it needs (drafts, the offline
// cache, the full copy), the sync routine's hooks and sign-out. Installed
// once at start; in the browser and Android shells todo writes go straight
// to the service and only the sign-out wait for writes applies.

import type { QueryClient } from '@tanstack/react-query';
import { offlineDb, openOfflineDb, openedOfflineDb } from '../core/offlineDb';
import type { NoteRecord } from '../core/notes';
import { shellKind } from '../core/platform/shellKind';
import { queryClient } from '../core/queryClient';
import { accountScopeCheck, onSessionAccountChange, registerSignOutParticipant } from '../core/session';
import { cacheNote } from '../offline/cache';
import { platformOnline } from '../offline/replay';
import { fullCopySource, setTodoQueueHooks } from '../offline/seams';
import {
  TodoCommandStore,
  TodoReplay,
  type OccurrenceRecord,
  type TodoCommandRecord,
  type TodoRecord,
  type TodoReplayFullCopy,
} from '../todos';
import type { TodoReviewEnv } from '../todos/review';

/** Every todo write of the views runs under this mutation key; sign-out waits for them. */
export { TODO_NOTE_WRITE_KEY as TODO_WRITE_KEY } from '../core/session';

export const todoCommandsKey = (account: string) => ['offline-todo-commands', account] as const;

let store: { db: ReturnType<typeof offlineDb>; store: TodoCommandStore } | null = null;
let replay: TodoReplay | null = null;

/** The queue's table in the page's offline database (a new one when that database was replaced). */
export function todoCommandStore(): TodoCommandStore {
  const db = offlineDb();
  if (!store || store.db !== db) store = { db, store: new TodoCommandStore(db) };
  return store.store;
}

/** The queue's table, once the offline database is open. */
export async function openTodoCommandStore(): Promise<TodoCommandStore> {
  await openOfflineDb();
  return todoCommandStore();
}

/** The full copy as the todo queue uses it, when there is one. */
export function fullCopyForTodos(): TodoReplayFullCopy | null {
  return fullCopySource();
}

/** Records of the full copy for the local todo lists, or null without a baseline. */
export async function fullCopyTodoRecords(
  account: string,
): Promise<{ notes: NoteRecord[]; todos: TodoRecord[]; occurrences: OccurrenceRecord[] } | null> {
  const source = fullCopySource();
  if (!source?.todoSource || !(await source.hasBaseline(account))) return null;
  const records = await source.todoSource(account);
  return {
    notes: records.notes,
    todos: records.todos as unknown as TodoRecord[],
    occurrences: records.occurrences as unknown as OccurrenceRecord[],
  };
}

async function draftNoteIds(account: string): Promise<string[]> {
  const db = openedOfflineDb() ?? (await openOfflineDb());
  const drafts = await db.drafts.where('userId').equals(account).toArray();
  return drafts.map((d) => d.noteId).filter((id): id is string => typeof id === 'string' && id !== '');
}

export function todoReplay(): TodoReplay {
  if (!replay) {
    const env = {
      get store() {
        return todoCommandStore();
      },
      online: platformOnline,
      draftNoteIds,
      cacheNote: (account: string, note: NoteRecord) => cacheNote(account, note),
      get fullCopy() {
        return fullCopyForTodos();
      },
    };
    replay = new TodoReplay(env);
  }
  return replay;
}

/** What the conflict review reads: the full copy, the queue and the network flag. */
export function todoReviewEnv(): TodoReviewEnv {
  const records = async (account: string) => {
    const found = await fullCopyTodoRecords(account);
    if (!found) throw new Error('no full copy');
    return found;
  };
  return {
    online: platformOnline,
    hasBaseline: async (account) => {
      const source = fullCopySource();
      return Boolean(fullCopyForTodos() && source?.todoSource && (await source.hasBaseline(account)));
    },
    incrementalSync: (account) => fullCopyForTodos()!.incrementalSync(account),
    listCommands: async (account) => (await openTodoCommandStore()).list(account),
    note: async (account, noteId) => (await records(account)).notes.find((n) => n.id === noteId) ?? null,
    todosOfNote: async (account, noteId) => (await records(account)).todos.filter((t) => t.note_id === noteId),
    occurrence: async (account, id) => (await records(account)).occurrences.find((o) => o.id === id) ?? null,
  };
}

/** Replays the account's queue with the note open in the editor held back. */
export function replayTodoQueue(account: string, excludedNoteId: string | null, client: QueryClient = queryClient()) {
  return todoReplay().sync(account, {
    excludedNoteIds: excludedNoteId ? [excludedNoteId] : [],
    accountScope: accountScopeCheck(account, client),
  });
}

export async function listTodoCommands(account: string): Promise<TodoCommandRecord[]> {
  return (await openTodoCommandStore()).list(account);
}

let installed: (() => void) | null = null;

/**
 * Plugs the todo queue into the sync routine and into sign-out, which marks
 * the account as leaving and waits for its running replay (desktop shell
 * only; elsewhere todo writes go straight to the service, and sign-out
 * waits for those by their mutation key). Idempotent; returns the undo.
 */
export function installTodoQueue(client: QueryClient = queryClient()): () => void {
  if (installed) return installed;
  const undo: Array<() => void> = [];
  if (shellKind() === 'desktop') {
    const queue = todoReplay();
    setTodoQueueHooks({
      count: async (account) => (await openTodoCommandStore()).count(account),
      rebaseUntried: async (account, noteId, rev) => (await openTodoCommandStore()).rebaseUntried(account, noteId, rev),
      replay: async (account, editingNoteId) => {
        const result = await replayTodoQueue(account, editingNoteId, client);
        return {
          synced: result.synced,
          conflicts: result.conflicts,
          stopped: result.stopped,
          paused: result.paused,
          lacksIdempotentWrites: result.unsupported,
          message: result.message,
        };
      },
    });
    undo.push(() => setTodoQueueHooks(null));
    undo.push(
      onSessionAccountChange((info) => {
        if (info.accountId) queue.clearAccountLeaving(info.accountId);
      }),
    );
    undo.push(
      registerSignOutParticipant({
        beginSignOut: async (account) => {
          queue.markAccountLeaving(account);
          await queue.idle(account);
        },
        abortSignOut: (account) => queue.clearAccountLeaving(account),
      }),
    );
  }
  installed = () => {
    for (const step of undo.reverse()) step();
    installed = null;
  };
  return installed;
}

