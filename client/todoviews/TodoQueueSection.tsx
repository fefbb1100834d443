import { useState } from 'react';
import { useQueryClient, type QueryClient } from '@tanstack/react-query';
import { errorMessage } from '../core/api';
import { shortDateWithWeekday } from '../core/dates';
import { accountScopeCheck } from '../core/session';
import { setSyncMessage, syncNow, syncState } from '../offline/syncNow';
import { useSyncState } from '../offline/hooks';
import { Icon } from '../ui/icons';
import { useConfirm, type RequestConfirmation } from '../ui/ConfirmDialog';
import type { TodoCommandRecord } from '../todos';
import { reviewTodoConflict, sameReview, type TodoConflictReview } from '../todos/review';
import { replayTodoQueue, openTodoCommandStore, todoCommandsKey, todoReviewEnv } from './todoQueue';
import './todoViews.css';

import { useTodoCommands } from './todoCommands';

export { TODO_QUEUE_POLL_MS, useTodoCommands } from './todoCommands';

/** Title of a todo command's queue entry. */
export function todoCommandTitle(command: TodoCommandRecord): string {
  const p = command.payload;
  switch (p.kind) {
    case 'toggle':
      return p.done ? '标记为已完成' : '恢复为未完成';
    case 'schedule':
      return p.dueDate ? `更新排期至 ${shortDateWithWeekday(p.dueDate)}` : '移除排期与循环';
    case 'pin':
      return p.pinned ? '置顶待办' : '取消待办置顶';
    case 'reopen':
      return '撤销循环期完成';
    case 'delete':
      return '删除待办';
  }
}

export function todoCommandSubtitle(command: TodoCommandRecord): string {
  return `待办操作 · 笔记 ${command.noteId.slice(0, 8)} · base_rev ${command.baseRev} · ${command.createdAt.slice(0, 10)}`;
}

const TODO_KEYS = [['todos'], ['todo-history'], ['board']];

async function invalidate(client: QueryClient, keys: readonly (readonly unknown[])[]) {
  await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey: [...queryKey] })));
}

export const REPAIR_TEXTS = {
  accountGone: '账户已变化，请重新打开本地同步队列。',
  accountChangedNoWrite: '账户已变化，未修改本机待办队列。',
  retryChanged: '服务端版本或待办状态在确认期间发生变化，未修改本机队列；请重新检查后再决定。',
  retryRefused: '队列或服务端版本已变化，未重试；请重新检查冲突状态。',
  retryAccount: '账户已变化，待办操作保留在原账户本机队列，未发送请求。',
  resolveChanged: '服务端状态在确认期间发生变化，未清除本机操作；请重新检查。',
  resolveRefused: '队列或服务端版本已变化，旧操作未清除；请重新检查冲突状态。',
  resolveAccount: '账户已变化，待办队列状态未清理，未发送请求。',
  discarded: '本地待办操作已删除。',
  reviewFailed: '读取服务端状态失败，操作仍保留在本机。',
} as const;

interface RepairContext {
  account: string;
  client: QueryClient;
  confirm: RequestConfirmation;
  openNoteId: () => string | null;
}

function target(review: TodoConflictReview, fallback: string): string {
  return review.targetText !== null ? `待办“${review.targetText}”` : fallback;
}

/**
 * Retry on the latest revision, after the user confirmed and a fresh review
 * still says the same. Answers the message to show.
 */
export async function retryReviewedConflict(ctx: RepairContext, command: TodoCommandRecord, shown: TodoConflictReview): Promise<string | null> {
  const latest = shown.latestRev;
  if (shown.status !== 'retryable' || latest === null) return null;
  const scope = accountScopeCheck(command.userId, ctx.client);
  if (!scope()) return REPAIR_TEXTS.accountGone;
  const ok = await ctx.confirm({
    title: '按服务端最新版本重试？',
    message:
      `服务端最新版本为 v${latest}。` +
      target(shown, '该待办') +
      `当前状态为“${shown.currentState ?? '未知'}”，本次将重新提交“${shown.desiredState}”。` +
      (shown.targetTextVerified ? '' : '该旧队列项没有保存原始待办文字，请确认当前待办就是原操作目标。') +
      '客户端会生成新的 operation_id，不会覆盖整篇笔记；若期间再次更新，服务端仍会拒绝并保留冲突。',
    confirmLabel: '确认并重试',
  });
  if (!ok) return null;
  if (!scope()) return REPAIR_TEXTS.accountChangedNoWrite;
  const again = await reviewTodoConflict(todoReviewEnv(), ctx.account, command, scope);
  if (!scope() || !sameReview(again, shown)) {
    await invalidate(ctx.client, TODO_KEYS);
    return REPAIR_TEXTS.retryChanged;
  }
  const retried = await (await openTodoCommandStore()).retryConflict(ctx.account, command, latest);
  if (!retried) return REPAIR_TEXTS.retryRefused;
  await invalidate(ctx.client, [todoCommandsKey(ctx.account)]);
  if (!scope()) return REPAIR_TEXTS.retryAccount;
  const result = await replayTodoQueue(ctx.account, ctx.openNoteId(), ctx.client);
  await invalidate(ctx.client, [todoCommandsKey(ctx.account), ...TODO_KEYS]);
  if (result.message) return result.message;
  if (result.conflicts > 0) return `${result.synced} 条待办操作已同步，${result.conflicts} 条仍需处理。`;
  if (result.synced > 0) return `已按最新版本同步 ${result.synced} 条待办操作。`;
  return '操作已按最新版本重新排队，等待同步。';
}

/** Clears a conflict that the service already shows in effect. Answers the message to show. */
export async function resolveReviewedConflict(ctx: RepairContext, command: TodoCommandRecord, shown: TodoConflictReview): Promise<string | null> {
  const latest = shown.latestRev;
  if (shown.status !== 'already_applied' || latest === null) return null;
  const scope = accountScopeCheck(command.userId, ctx.client);
  if (!scope()) return REPAIR_TEXTS.accountGone;
  const ok = await ctx.confirm({
    title: '清除已符合服务端状态的旧操作？',
    message:
      `服务端最新版本为 v${latest}，` +
      target(shown, '该循环记录') +
      `当前状态为“${shown.currentState ?? '未知'}”，已符合“${shown.desiredState}”。确认后只移除本机冲突操作，不会发送待办写入；同笔记后续尚未尝试的操作会以 v${latest} 为基准继续同步。`,
    confirmLabel: '确认并清除旧操作',
  });
  if (!ok) return null;
  if (!scope()) return REPAIR_TEXTS.accountChangedNoWrite;
  const again = await reviewTodoConflict(todoReviewEnv(), ctx.account, command, scope);
  if (!scope() || !sameReview(again, shown)) {
    await invalidate(ctx.client, TODO_KEYS);
    return REPAIR_TEXTS.resolveChanged;
  }
  if (!(await (await openTodoCommandStore()).resolveConflictAsApplied(ctx.account, command, latest))) return REPAIR_TEXTS.resolveRefused;
  await invalidate(ctx.client, [todoCommandsKey(ctx.account)]);
  if (!scope()) return REPAIR_TEXTS.resolveAccount;
  const result = await replayTodoQueue(ctx.account, ctx.openNoteId(), ctx.client);
  await invalidate(ctx.client, [todoCommandsKey(ctx.account), ...TODO_KEYS]);
  if (result.message) return result.message;
  if (result.synced > 0) return `已清除旧冲突，并同步 ${result.synced} 条后续待办操作。`;
  return '已清除本机旧冲突操作；服务端状态未被修改。';
}

export async function discardTodoCommandAction(ctx: RepairContext, command: TodoCommandRecord): Promise<string | null> {
  if (command.status === 'sending') return null;
  const ok = await ctx.confirm({
    title: '删除本地待办操作？',
    message: '此待办操作尚未确认同步。删除后不会再自动重试，若服务端已接收过该操作，已提交结果不会被撤销。',
    confirmLabel: '删除待办操作',
    tone: 'danger',
  });
  if (!ok) return null;
  await (await openTodoCommandStore()).discard(ctx.account, command.id);
  await invalidate(ctx.client, [todoCommandsKey(ctx.account), ['todos'], ['todo-history']]);
  return REPAIR_TEXTS.discarded;
}

interface ShownReview {
  /** The `updatedAt` the review was made for; shown only while the command still has it. */
  updatedAt: string;
  review: TodoConflictReview;
}

interface EntryProps {
  command: TodoCommandRecord;
  online: boolean;
  busy: boolean;
  ctx: RepairContext;
  setBusy(busy: boolean): void;
}

function TodoCommandEntry({ command, online, busy, ctx, setBusy }: EntryProps) {
  const [reviewing, setReviewing] = useState(false);
  const [reviewError, setReviewError] = useState<string | null>(null);
  const [shown, setShown] = useState<ShownReview | null>(null);
  const conflict = command.status === 'conflict';
  const review = shown && shown.updatedAt === command.updatedAt ? shown.review : null;
  const title = todoCommandTitle(command);

  async function inspect() {
    setReviewError(null);
    const scope = accountScopeCheck(command.userId, ctx.client);
    if (!scope()) {
      setReviewError(REPAIR_TEXTS.accountGone);
      return;
    }
    setReviewing(true);
    try {
      const result = await reviewTodoConflict(todoReviewEnv(), ctx.account, command, scope);
      await invalidate(ctx.client, TODO_KEYS);
      setShown({ updatedAt: command.updatedAt, review: result });
    } catch (error) {
      setReviewError(errorMessage(error) || REPAIR_TEXTS.reviewFailed);
    } finally {
      setReviewing(false);
    }
  }

  async function repair(action: typeof retryReviewedConflict) {
    if (!review || busy) return;
    // The panel's shared busy flag: drafts and todo commands wait for the repair.
    setBusy(true);
    setSyncMessage(null);
    try {
      const message = await action(ctx, command, review);
      if (message) setSyncMessage(message);
    } catch (error) {
      setSyncMessage(errorMessage(error));
    } finally {
      setBusy(false);
    }
  }

  return (
    <li className="ml-queue-entry" aria-label={title} data-conflict={conflict}>
      <strong>{title}</strong>
      <p>{todoCommandSubtitle(command)}</p>
      <span className="ml-queue-status">
        {conflict ? (
          <span className="ml-todo-status-icon">
            <Icon name="alert" size={13} />
            需处理冲突
          </span>
        ) : command.status === 'sending' ? (
          '正在同步'
        ) : (
          '等待同步'
        )}
      </span>
      {conflict ? <p role="alert">{command.lastError || '服务端版本或待办定位已变化。请先检查来源笔记；此操作不会自动重放。'}</p> : null}
      {reviewError ? <p role="alert">{reviewError}</p> : null}
      {conflict && review ? (
        <div className="ml-todo-review" aria-label="服务端最新状态">
          <h4>{review.latestRev !== null ? `服务端最新版本 v${review.latestRev}` : '无法读取服务端版本'}</h4>
          {review.targetText !== null ? <p>{`当前待办：${review.targetText}`}</p> : null}
          {review.currentState !== null ? <p>{`当前状态：${review.currentState}`}</p> : null}
          <p>{`操作目标：${review.desiredState}`}</p>
          {review.status === 'retryable' && !review.targetTextVerified ? (
            <p role="alert">旧队列项没有保存原始待办文字，请核对当前待办确为操作目标。</p>
          ) : null}
          <p>{review.message}</p>
        </div>
      ) : null}
      <div className="ml-queue-actions">
        {conflict ? (
          <button type="button" disabled={!online || busy || reviewing} onClick={() => void inspect()}>
            {reviewing ? '正在刷新服务端状态' : '检查服务端最新状态'}
          </button>
        ) : null}
        {conflict && review?.status === 'retryable' ? (
          <button type="button" disabled={busy} onClick={() => void repair(retryReviewedConflict)}>
            按最新版本重新提交
          </button>
        ) : null}
        {conflict && review?.status === 'already_applied' ? (
          <button type="button" disabled={busy} onClick={() => void repair(resolveReviewedConflict)}>
            确认已生效并清除旧操作
          </button>
        ) : null}
        {command.status === 'pending' ? (
          <button type="button" disabled={!online || busy} onClick={() => void syncNow({ account: ctx.account, client: ctx.client })}>
            立即同步
          </button>
        ) : null}
        <button
          type="button"
          disabled={busy || command.status === 'sending'}
          onClick={() =>
            void discardTodoCommandAction(ctx, command).then((message) => {
              if (message) setSyncMessage(message);
            })
          }
        >
          删除待办操作
        </button>
      </div>
    </li>
  );
}

export interface TodoQueueSectionProps {
  account: string;
  online: boolean;
  /** The note open in the editor; its commands wait during a repair's replay. */
  openNoteId: () => string | null;
}

/** The todo commands of the local sync queue panel, below the drafts. */
export function TodoQueueSection({ account, online, openNoteId }: TodoQueueSectionProps) {
  const client = useQueryClient();
  const confirm = useConfirm();
  const commands = useTodoCommands(account).data ?? [];
  const { syncing } = useSyncState();
  if (commands.length === 0) return null;
  const setBusy = (busy: boolean) => syncState.update((s) => ({ ...s, syncing: busy }));
  const ctx: RepairContext = { account, client, confirm, openNoteId };
  return (
    <ul className="ml-queue-list" aria-label="待办操作">
      {commands.map((command) => (
        <TodoCommandEntry key={command.id} command={command} online={online} busy={syncing} ctx={ctx} setBusy={setBusy} />
      ))}
    </ul>
  );
}
