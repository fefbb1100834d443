import type { QueryClient } from '@tanstack/react-query';
import { refreshNoteViews } from '../core/notes';
import { accountScopeCheck, sessionState } from '../core/session';
import { queryClient } from '../core/queryClient';
import { draftsKey, offlineCacheKey, offlineNotesKey } from './keys';
import { isDraftOf, samePayload } from './drafts';
import { replayDrafts, platformOnline } from './replay';
import { fullCopySource, todoQueueHooks, writeToFullCopy, type TodoReplaySummary } from './seams';
import { createStore } from './store';
import type { DraftRecord, NotePayload, NoteRecord, ReplayResult } from './types';

/** The syncing flag and the last message, shown by the local sync queue panel. */
export const syncState = createStore<{ syncing: boolean; message: string | null }>({ syncing: false, message: null });

export function setSyncMessage(message: string | null): void {
  syncState.update((s) => ({ ...s, message }));
}

/**
 * The editor as the sync routine sees it. The main window registers it so
 * that a draft of the open note, once synced, shows the saved record; the
 * share intake, below the main window, shows through it what it appended
 * to the open note.
 */
export interface SyncEditorPort {
  /** The open record and the editor values, or null without an open note. */
  snapshot(): { openNote: NoteRecord | null; newNoteDraftId?: string | null; values: NotePayload } | null;
  /** Opens `note` and puts its values into the editor. */
  openSaved(note: NoteRecord): void;
  /**
   * A draft of the open note reached the service while the editor holds
   * newer text: the editor moves to the saved record (its id and revision)
   * and keeps its text as unsaved.
   */
  rebase(note: NoteRecord): void;
  /**
   * The open note's draft was dropped: the editor shows `note` (the
   * service's version), or closes a note that never reached the service
   * (null), with `message` on the feedback line.
   */
  draftDropped(note: NoteRecord | null, message: string): void;
}

let editorPort: SyncEditorPort | null = null;

export function setSyncEditorPort(port: SyncEditorPort | null): void {
  editorPort = port;
}
export function syncEditorPort(): SyncEditorPort | null {
  return editorPort;
}

/** The summary line after a sync, first rule that applies. */
export function syncSummaryMessage(drafts: ReplayResult, todos: TodoReplaySummary | null): string {
  const s = drafts.synced + (todos?.synced ?? 0);
  const c = drafts.conflicts + (todos?.conflicts ?? 0);
  const t = todos?.message || null;
  if (todos?.lacksIdempotentWrites) return t ?? '待办操作已安全保留在本地队列。';
  if (c > 0) return `已同步 ${s} 条，${c} 条待办或笔记操作需要处理冲突。`;
  if (todos?.stopped) return t ?? `已同步 ${s} 条，待办操作保留在本地队列。`;
  if (drafts.stopped) return `已同步 ${s} 条，连接中断，剩余内容保留在本地。`;
  if (todos?.paused) {
    if (s > 0) return `已同步 ${s} 条；${t ?? ''}`;
    return t ?? '待办操作因来源笔记状态而暂停。';
  }
  if (s > 0) return `已同步 ${s} 条本地草稿或待办操作。`;
  return t ?? '没有等待同步的草稿或待办操作。';
}

/** The saved record as the editor should hold it (editable offline when the full copy has it). */
async function editorRecord(account: string, open: NoteRecord, saved: NoteRecord): Promise<NoteRecord> {
  let editable = Boolean(open.offline_editable);
  if (!editable && fullCopySource()) editable = await writeToFullCopy(account, saved).catch(() => false);
  return editable ? { ...saved, offline_editable: true } : saved;
}

/**
 * A draft of the open note reached the service. When the editor still holds
 * the draft's text (or the open record's own), it shows the saved record;
 * when the user typed on meanwhile, the editor moves to the saved record's
 * id and revision and keeps the newer text unsaved, so that its next save
 * goes to the created note on the right revision.
 */
async function showSyncedInEditor(account: string, draft: DraftRecord, saved: NoteRecord, requeued = false): Promise<void> {
  const port = editorPort;
  const view = port?.snapshot();
  if (!port || !view?.openNote || !isDraftOf(view.openNote, draft)) return;
  const own: NotePayload = { title: view.openNote.title, body_md: view.openNote.body_md, note_date: view.openNote.note_date };
  const values = { ...view.values, title: view.values.title.trim() };
  const record = await editorRecord(account, view.openNote, saved);
  // The user may have moved on while the full copy was written.
  const now = port.snapshot();
  if (!now?.openNote || !isDraftOf(now.openNote, draft)) return;
  const untouched = samePayload(values, draft.payload) || samePayload(view.values, own);
  if (!requeued && untouched && samePayload(now.values, view.values)) port.openSaved(record);
  else port.rebase(record);
}

export interface SyncNowOptions {
  account: string;
  client?: QueryClient;
  /** Runs the todo replay too (desktop). Default: when the todo queue is plugged in. */
  withTodos?: boolean;
}

let running: Promise<string | null> | null = null;

/**
 * "立即同步": replays the drafts, then (desktop) the todo commands, refreshes
 * the local lists and sets the summary message. Only one runs at a time; it
 * does nothing offline or for a session restored from the local copy.
 * Answers the message, or null when it did not run.
 */
export function syncNow(options: SyncNowOptions): Promise<string | null> {
  const session = sessionState();
  if (running || session.offlineOnly || !session.online || !platformOnline()) return Promise.resolve(null);
  running = runSync(options).finally(() => {
    running = null;
    syncState.update((s) => ({ ...s, syncing: false }));
  });
  return running;
}

export function isSyncRunning(): boolean {
  return running !== null;
}

async function runSync({ account, client = queryClient(), withTodos }: SyncNowOptions): Promise<string | null> {
  syncState.set({ syncing: true, message: null });
  const current = accountScopeCheck(account, client);
  const todos = withTodos === false ? null : todoQueueHooks();
  let draftResult: ReplayResult;
  try {
    draftResult = await replayDrafts(account, {
      stillCurrent: current,
      isOnline: () => sessionState().online && platformOnline(),
      onSynced: async (draft, saved) => {
        if (draft.noteId && todos) await todos.rebaseUntried(account, draft.noteId, saved.rev);
        await showSyncedInEditor(account, draft, saved);
        await refreshNoteViews(client, [saved.note_date]);
      },
      onRebased: async (draft, saved) => {
        await showSyncedInEditor(account, draft, saved, true);
        await refreshNoteViews(client, [saved.note_date]);
      },
    });
  } catch (error) {
    console.warn('draft replay failed', error);
    draftResult = { synced: 0, conflicts: 0, stopped: true };
  }
  let todoResult: TodoReplaySummary | null = null;
  if (todos && current()) {
    const open = editorPort?.snapshot()?.openNote?.id ?? null;
    todoResult = await todos.replay(account, open);
  }
  if (!current()) return null;
  await Promise.all(
    [
      draftsKey(account),
      offlineNotesKey(account),
      offlineCacheKey(account),
      ['offline-todo-commands', account],
      ['todos'],
      ['todo-history'],
    ].map((queryKey) => client.invalidateQueries({ queryKey })),
  );
  const message = syncSummaryMessage(draftResult, todoResult);
  setSyncMessage(message);
  return message;
}
