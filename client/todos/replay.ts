// The replay of the todo command queue: commands go out in creation order,
// one source note at a time, each with its own operation id, so a command
// whose answer was lost is sent again and applied once. A refusal (404, 409,
// 410, 422) makes the command a conflict and holds back the note's later
// commands until the user has reviewed it; any other failure stops the run
// with the command back in `pending`. Nothing here drops a command.
//
// The pieces that live in the offline layer (drafts, the offline cache, the
// desktop's full copy) are handed in, so this module stays below it.

import { ApiError, errorMessage } from '../core/api';
import type { NoteRecord } from '../core/notes';
import { fetchTodoCapabilities } from './api';
import { sendTodoCommand, type TodoCommandRecord } from './commands';
import type { NewTodoCommand, TodoCommandStore } from './commandStore';
import type { TodoCapabilities, TodoMutationResponse } from './types';

export const LEAVING_TEXT = '账户正在退出，待办操作同步已暂停。';
export const ACCOUNT_CHANGED_TEXT = '账户已变化，待办同步已暂停。';
export const PAUSED_TEXT = '有待办操作对应的笔记仍在编辑或草稿同步中，已暂停回放。';
export const REFRESH_FAILED_TEXT = '同步待办前刷新服务端变更失败，操作仍保留在本地。';
export const UNSUPPORTED_TEXT = '服务端尚未支持待办操作幂等重试，操作已安全保留在本地队列。';
export const CAPABILITY_FAILED_PREFIX = '无法确认服务端待办同步能力：';
export const NETWORK_LOST_TEXT = '网络中断，待办操作已留在本地队列。';
export const FULL_COPY_WRITE_RETRY_TEXT = '服务端已确认操作，但本地全量缓存更新失败；将使用相同 operation_id 安全重试。';
export const FULL_COPY_WRITE_STOPPED_TEXT = '本地全量缓存尚未更新，待办操作会安全重试。';
export const FULL_COPY_REFRESH_RETRY_TEXT = '服务端已确认操作，但本地待办缓存尚未刷新；将使用相同 operation_id 安全重试。';
export const FULL_COPY_REFRESH_STOPPED_TEXT = '服务端已确认操作，本地待办缓存刷新失败，稍后将安全重试。';
export const QUEUE_CHANGED_TEXT = '待办队列状态发生变化，操作仍保留待复核。';
export const SEND_FAILED_PREFIX = '待办操作同步失败，操作仍保留在本地：';
export const QUEUED_OFFLINE_TEXT = '待办操作已保存到本地队列，联网后自动同步。';
export const QUEUED_LATER_TEXT = '待办操作已保存在本地队列，稍后自动同步。';
export const SENT_ELSEWHERE_TEXT = '待办操作已提交，正在刷新本地状态。';

export type TodoEnqueueResult =
  | { status: 'synced'; response: TodoMutationResponse }
  | { status: 'pending' | 'conflict'; command: TodoCommandRecord; message: string };

/** Refusals that make a command a conflict for review. */
export const CONFLICT_STATUSES: ReadonlySet<number> = new Set([404, 409, 410, 422]);

export interface TodoReplayResult {
  synced: number;
  conflicts: number;
  paused: number;
  stopped: boolean;
  unsupported: boolean;
  message: string | null;
  /** The answer of every confirmed command, by operation id. */
  responses: Record<string, TodoMutationResponse>;
}

/** The desktop's full local copy, when it has a baseline for the account. */
export interface TodoReplayFullCopy {
  hasBaseline(account: string): Promise<boolean>;
  /** True when the note is held in the copy. */
  writeNote(account: string, note: NoteRecord): Promise<boolean>;
  /** Brings the copy up to date from the change feed. */
  incrementalSync(account: string): Promise<{ ok: boolean; message?: string | null }>;
}

export interface TodoReplayEnv {
  store: TodoCommandStore;
  /** False when the platform reports no network. */
  online(): boolean;
  /** Ids of the notes that have a queued draft. */
  draftNoteIds(account: string): Promise<Iterable<string>>;
  /** Writes a confirmed note to the offline cache. */
  cacheNote(account: string, note: NoteRecord): Promise<void>;
  fullCopy?: TodoReplayFullCopy | null;
  capabilities?: () => Promise<TodoCapabilities>;
  send?: (command: TodoCommandRecord) => Promise<TodoMutationResponse>;
}

export interface TodoReplayOptions {
  /** Notes whose commands wait (the note open in the editor). */
  excludedNoteIds?: Iterable<string>;
  /** False once the account changed; tested before every service call and local write. */
  accountScope: () => boolean;
}

const emptyResult = (): TodoReplayResult => ({
  synced: 0,
  conflicts: 0,
  paused: 0,
  stopped: false,
  unsupported: false,
  message: null,
  responses: {},
});

export class TodoReplay {
  private readonly running = new Map<string, Promise<TodoReplayResult>>();
  private readonly leaving = new Set<string>();

  constructor(private readonly env: TodoReplayEnv) {}

  /** Sign-out has begun: new runs for the account answer at once as stopped. */
  markAccountLeaving(account: string): void {
    this.leaving.add(account);
  }

  clearAccountLeaving(account: string): void {
    this.leaving.delete(account);
  }

  /** Resolves once the account's running replay (if any) has ended. */
  async idle(account: string): Promise<void> {
    await this.running.get(account)?.catch(() => undefined);
  }

  /**
   * Queues a todo write and, when `tryNow` (the view is online) and the
   * platform has a network, replays at once: the answer is the service's
   * when this command went through, else the command as it now stands.
   */
  async enqueueTodoCommand(
    account: string,
    command: NewTodoCommand,
    tryNow: boolean,
    accountScope: () => boolean,
  ): Promise<TodoEnqueueResult> {
    const queued = await this.env.store.enqueue(account, command);
    if (!tryNow || !this.env.online()) return { status: 'pending', command: queued, message: QUEUED_OFFLINE_TEXT };
    const result = await this.sync(account, { accountScope });
    const response = result.responses[queued.operationId];
    if (response) return { status: 'synced', response };
    const now = await this.env.store.get(queued.id);
    if (!now) return { status: 'pending', command: queued, message: SENT_ELSEWHERE_TEXT };
    return {
      status: now.status === 'conflict' ? 'conflict' : 'pending',
      command: now,
      message: now.lastError || result.message || QUEUED_LATER_TEXT,
    };
  }

  /** One run per account at a time: a call during a run gets that run's result. */
  sync(account: string, options: TodoReplayOptions): Promise<TodoReplayResult> {
    if (this.leaving.has(account)) return Promise.resolve({ ...emptyResult(), stopped: true, message: LEAVING_TEXT });
    const current = this.running.get(account);
    if (current) return current;
    const run = this.run(account, options).finally(() => this.running.delete(account));
    this.running.set(account, run);
    return run;
  }

  private async run(account: string, options: TodoReplayOptions): Promise<TodoReplayResult> {
    const { env } = this;
    const result = emptyResult();
    const stop = (message: string | null, extra: Partial<TodoReplayResult> = {}) =>
      Object.assign(result, { stopped: true, message }, extra);
    const changed = () => stop(ACCOUNT_CHANGED_TEXT);

    if (!options.accountScope()) return changed();
    if (!env.online()) return stop(null);
    const commands = await env.store.list(account);
    if (commands.length === 0) return result;

    const held = new Set(options.excludedNoteIds ?? []);
    for (const noteId of await env.draftNoteIds(account)) held.add(noteId);
    result.paused = commands.filter((c) => held.has(c.noteId)).length;
    const pausedMessage = () => (result.paused > 0 ? PAUSED_TEXT : null);

    // Groups in the order of their first command, each in creation order (the list's order).
    const groups = new Map<string, TodoCommandRecord[]>();
    for (const command of commands) {
      if (held.has(command.noteId)) continue;
      const group = groups.get(command.noteId) ?? [];
      group.push(command);
      groups.set(command.noteId, group);
    }
    if (groups.size === 0) return Object.assign(result, { message: pausedMessage() });

    const fullCopy = env.fullCopy && (await env.fullCopy.hasBaseline(account)) ? env.fullCopy : null;
    if (fullCopy) {
      const refreshed = await fullCopy.incrementalSync(account).catch((error: unknown) => ({ ok: false, message: errorMessage(error) }));
      if (!refreshed.ok) return stop(refreshed.message || REFRESH_FAILED_TEXT);
    }

    if (!options.accountScope()) return changed();
    let capabilities: TodoCapabilities;
    try {
      capabilities = await (env.capabilities ?? fetchTodoCapabilities)();
    } catch (error) {
      return stop(CAPABILITY_FAILED_PREFIX + errorMessage(error));
    }
    if (!capabilities.idempotent_mutations) return stop(UNSUPPORTED_TEXT, { unsupported: true });

    const send = env.send ?? sendTodoCommand;
    if (!options.accountScope()) return changed();
    for (const group of groups.values()) {
      if (!options.accountScope()) return changed();
      const refused = group.filter((c) => c.status === 'conflict').length;
      if (refused > 0) {
        result.conflicts += refused;
        continue;
      }
      for (const command of group) {
        if (!options.accountScope()) return changed();
        if (!env.online()) return stop(NETWORK_LOST_TEXT);
        if (command.status === 'sending') break; // another send is under way
        const claimed = await env.store.claim(account, command.id);
        if (!claimed) {
          // Gone: another page completed it (or the user discarded it), so
          // the next one may go. Still there: another page holds it, or has
          // just made it a conflict; sending the next one would overtake it.
          if (await env.store.get(command.id)) break;
          continue;
        }
        let response: TodoMutationResponse;
        try {
          response = await send(claimed);
        } catch (error) {
          const text = errorMessage(error);
          if (error instanceof ApiError && CONFLICT_STATUSES.has(error.status)) {
            if (await env.store.conflict(claimed, text, error.status)) result.conflicts += 1;
            break; // the note's later commands wait for the review
          }
          await env.store.release(claimed, text);
          return stop(SEND_FAILED_PREFIX + text);
        }

        // Confirmed by the service. Until the local stores hold the answer the
        // command stays, so a failure here resends it under the same
        // operation id, which the service answers as already done.
        if (!options.accountScope()) return changed();
        try {
          await env.cacheNote(account, response.note);
        } catch (error) {
          await env.store.release(claimed, errorMessage(error));
          return stop(SEND_FAILED_PREFIX + errorMessage(error));
        }
        if (fullCopy) {
          const written = await fullCopy.writeNote(account, response.note).catch(() => false);
          if (!written) {
            await env.store.release(claimed, FULL_COPY_WRITE_RETRY_TEXT);
            return stop(FULL_COPY_WRITE_STOPPED_TEXT);
          }
          const refreshed = await fullCopy.incrementalSync(account).catch(() => ({ ok: false }));
          if (!refreshed.ok) {
            await env.store.release(claimed, FULL_COPY_REFRESH_RETRY_TEXT);
            return stop(FULL_COPY_REFRESH_STOPPED_TEXT);
          }
        }
        if (!(await env.store.complete(claimed, response.note.rev))) return stop(QUEUE_CHANGED_TEXT);
        result.responses[claimed.operationId] = response;
        result.synced += 1;
      }
    }
    return Object.assign(result, { message: pausedMessage() });
  }
}
