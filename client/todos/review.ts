// The review of a refused todo command: the latest server state is read
// through the desktop's full copy and compared with what the command wants,
// giving exactly one outcome: send it again on the newest revision, drop it
// because the service already shows its effect, or keep it blocked with the
// reason. Nothing here writes; the repair itself is the store's
// `retryConflict` / `resolveConflictAsApplied`, which check the same
// conditions again inside their transaction.

import { errorMessage } from '../core/api';
import type { NoteRecord } from '../core/notes';
import { hasEarlierCommand, isConfirmedVersionConflict } from './commandStore';
import type { TodoCommandPayload, TodoCommandRecord } from './commands';
import { latestTodos } from './localListing';
import { memoDisplayText, readMemo } from './memo';
import { isRecurring, recurrenceFrequency, scheduleSummary } from './recurrence';
import type { OccurrenceRecord, TodoRecord } from './types';

export type TodoReviewStatus = 'blocked' | 'retryable' | 'already_applied';

export interface TodoConflictReview {
  status: TodoReviewStatus;
  latestRev: number | null;
  targetText: string | null;
  /** True when the command carries its own target text, so the target could be compared. */
  targetTextVerified: boolean;
  currentState: string | null;
  desiredState: string;
  message: string;
}

/** What the review reads: the network flag, the queue and the full copy. */
export interface TodoReviewEnv {
  online(): boolean;
  hasBaseline(account: string): Promise<boolean>;
  incrementalSync(account: string): Promise<{ ok: boolean; message?: string | null }>;
  listCommands(account: string): Promise<TodoCommandRecord[]>;
  /** The full copy's note (deleted ones included), or null. */
  note(account: string, noteId: string): Promise<NoteRecord | null>;
  /** The full copy's todo records of the note. */
  todosOfNote(account: string, noteId: string): Promise<TodoRecord[]>;
  occurrence(account: string, occurrenceId: string): Promise<OccurrenceRecord | null>;
}

export const REVIEW_TEXTS = {
  queueChanged: '队列状态已变化，请刷新队列后重试。',
  notVersionConflict: '此冲突不是已确认的笔记版本冲突，不会自动改写基准版本。',
  offline: '当前离线，无法读取服务端最新状态。',
  accountChanged: '账户已变化，已取消冲突检查。',
  noBaseline: '尚未建立全量同步基线，无法安全检查待办。',
  refreshFailed: '读取服务端最新状态失败，待办操作仍保留。',
  conflictChanged: '冲突队列已变化，请重新检查当前操作。',
  noteMissing: '服务端当前无法提供这篇来源笔记，不能安全重试。',
  periodMissing: (l: number) => `已读取服务端笔记 v${l}，但找不到对应的循环完成记录；操作仍保留。`,
  notAbove: (l: number, base: number) => `服务端最新版本为 v${l}，不高于该操作的 base_rev ${base}；不能安全重基底。`,
  earlier: (l: number) => `服务端最新版本为 v${l}，但同笔记还有更早的待办操作；请先按顺序处理队列。`,
  periodTextChanged: '循环记录文字已变化，不能确认仍是原来的目标；请检查来源笔记。',
  periodReopened: '服务端已将该循环期重新加入待办。确认后只会清除本机旧操作，不会再发送写入。',
  retryable: '已刷新服务端状态。确认后会以新 operation_id 和最新 revision 重新提交。',
  periodUnverified: '此旧队列项没有保存原始待办文字，请核对当前循环记录后再确认重试。',
  todoMissing: '服务端已找不到对应待办，可能已被删除或目标已变化；请检查来源笔记后再决定是否删除本地操作。',
  todoTextChanged: '待办文字已变化，不能确认仍是原来的目标；请检查来源笔记。',
  deleteDone: '该待办当前已完成；删除操作只允许用于未完成待办，不能安全重试。',
  recurringToggle: '循环待办的完成期可能已推进；为避免误完成下一期，此冲突不能自动重试。',
  applied: '服务端当前状态已符合这条操作。确认后只会清除本机旧操作，并将后续未尝试操作对齐到此 revision。',
  todoUnverified: '此旧队列项没有保存原始待办文字，请核对当前待办后再确认重试。',
} as const;

/** Desired state of a blocked review without better words. */
export const CHECK_FIRST_TEXT = '检查原待办后再决定';
const REOPEN_DESIRED = '撤销该期完成并重新加入待办';

function blocked(message: string, latestRev: number | null = null, extra: Partial<TodoConflictReview> = {}): TodoConflictReview {
  return {
    status: 'blocked',
    latestRev,
    targetText: null,
    targetTextVerified: false,
    currentState: null,
    desiredState: CHECK_FIRST_TEXT,
    message,
    ...extra,
  };
}

interface StateWords {
  current: string;
  desired: string;
  applied: boolean;
}

type SchedulePayload = Extract<TodoCommandPayload, { kind: 'schedule' }>;

function schedulePayloadFields(p: SchedulePayload) {
  return {
    due_date: p.dueDate,
    due_time: p.dueTime,
    recurrence_frequency: p.recurrenceFrequency,
    recurrence_interval: p.recurrenceInterval,
    recurrence_weekday: p.recurrenceWeekday,
    recurrence_day_of_month: p.recurrenceDayOfMonth,
  };
}

function scheduleInEffect(todo: TodoRecord, p: SchedulePayload): boolean {
  const frequency = recurrenceFrequency(p.recurrenceFrequency);
  const wantedInterval = p.recurrenceInterval ?? (frequency === 'weekly' ? 1 : null);
  return (
    (todo.due_date ?? null) === (p.dueDate ?? null) &&
    (todo.due_time ?? null) === (p.dueTime ?? null) &&
    recurrenceFrequency(todo.recurrence_frequency) === frequency &&
    (todo.recurrence_weekday ?? null) === (p.recurrenceWeekday ?? null) &&
    (todo.recurrence_day_of_month ?? null) === (p.recurrenceDayOfMonth ?? null) &&
    (todo.recurrence_interval ?? null) === wantedInterval &&
    (p.memo === undefined || readMemo(todo.text) === p.memo)
  );
}

/** Current and desired state of a todo command's target, and whether it is already in effect. */
export function todoStateWords(todo: TodoRecord, payload: Exclude<TodoCommandPayload, { kind: 'reopen' }>): StateWords {
  switch (payload.kind) {
    case 'toggle':
      return {
        current: todo.done ? '已完成' : '未完成',
        desired: payload.done ? '标记为已完成' : '恢复为未完成',
        applied: !isRecurring(todo) && todo.done === payload.done,
      };
    case 'pin':
      return {
        current: todo.priority === 1 ? '已置顶' : '未置顶',
        desired: payload.pinned ? '置顶' : '取消置顶',
        applied: (todo.priority === 1) === payload.pinned,
      };
    case 'schedule':
      return {
        current: scheduleSummary(todo),
        desired: `更新为 ${scheduleSummary(schedulePayloadFields(payload))}`,
        applied: scheduleInEffect(todo, payload),
      };
    case 'delete':
      return { current: todo.done ? '已完成，不能按待办删除操作重试' : '仍存在', desired: '删除该待办', applied: false };
  }
}

/**
 * Reviews a conflict of `account` against the latest server state. Answers
 * blocked with its reason at the first step that fails.
 */
export async function reviewTodoConflict(
  env: TodoReviewEnv,
  account: string,
  command: TodoCommandRecord,
  accountScope: () => boolean,
): Promise<TodoConflictReview> {
  if (command.userId !== account || command.status !== 'conflict') return blocked(REVIEW_TEXTS.queueChanged);
  if (!isConfirmedVersionConflict(command)) return blocked(REVIEW_TEXTS.notVersionConflict);
  if (!env.online()) return blocked(REVIEW_TEXTS.offline);
  if (!accountScope()) return blocked(REVIEW_TEXTS.accountChanged);
  if (!(await env.hasBaseline(account))) return blocked(REVIEW_TEXTS.noBaseline);

  const refreshed = await env
    .incrementalSync(account)
    .catch((error: unknown) => ({ ok: false, message: errorMessage(error) }));
  if (!refreshed.ok) return blocked(refreshed.message || REVIEW_TEXTS.refreshFailed);
  if (!accountScope()) return blocked(REVIEW_TEXTS.accountChanged);

  const commands = await env.listCommands(account);
  const now = commands.find((c) => c.id === command.id);
  if (!now || now.status !== 'conflict' || now.operationId !== command.operationId || now.updatedAt !== command.updatedAt) {
    return blocked(REVIEW_TEXTS.conflictChanged);
  }

  const note = await env.note(account, command.noteId);
  if (!note || note.deleted_at) return blocked(REVIEW_TEXTS.noteMissing);
  const latest = note.rev;
  if (!(latest > command.baseRev)) return blocked(REVIEW_TEXTS.notAbove(latest, command.baseRev), latest);
  if (hasEarlierCommand(now, commands.filter((c) => c.noteId === now.noteId))) return blocked(REVIEW_TEXTS.earlier(latest), latest);

  const verified = command.targetText !== null && command.targetText !== undefined;
  const payload = command.payload;
  if (payload.kind === 'reopen') {
    const period = await env.occurrence(account, payload.occurrenceId);
    if (!period || period.note_id !== command.noteId) return blocked(REVIEW_TEXTS.periodMissing(latest), latest);
    const reopened = Boolean(period.reopened_at);
    const base = { latestRev: latest, targetText: period.text, desiredState: REOPEN_DESIRED };
    if (verified && command.targetText !== period.text) {
      return blocked(REVIEW_TEXTS.periodTextChanged, latest, {
        ...base,
        targetTextVerified: false,
        currentState: reopened ? '已重新加入待办' : '尚未重新加入待办',
      });
    }
    if (reopened) {
      return { status: 'already_applied', ...base, targetTextVerified: verified, currentState: '已重新加入待办', message: REVIEW_TEXTS.periodReopened };
    }
    return {
      status: 'retryable',
      ...base,
      targetTextVerified: verified,
      currentState: '仍是已完成记录',
      message: verified ? REVIEW_TEXTS.retryable : REVIEW_TEXTS.periodUnverified,
    };
  }

  const notes = new Map([[note.id, note]]);
  const todo = latestTodos(notes, await env.todosOfNote(account, command.noteId)).find((t) => t.block_key === command.blockKey);
  if (!todo) return blocked(REVIEW_TEXTS.todoMissing, latest);
  const targetText = memoDisplayText(todo.text);
  const words = todoStateWords(todo, payload);
  if (verified && command.targetText !== targetText) {
    return blocked(REVIEW_TEXTS.todoTextChanged, latest, {
      targetText,
      targetTextVerified: false,
      currentState: words.current,
      desiredState: words.desired,
    });
  }
  const shown = { latestRev: latest, targetText, targetTextVerified: verified, currentState: words.current, desiredState: words.desired };
  if (payload.kind === 'delete' && todo.done) return { status: 'blocked', ...shown, message: REVIEW_TEXTS.deleteDone };
  if (payload.kind === 'toggle' && isRecurring(todo)) return { status: 'blocked', ...shown, message: REVIEW_TEXTS.recurringToggle };
  if (words.applied) return { status: 'already_applied', ...shown, message: REVIEW_TEXTS.applied };
  return { status: 'retryable', ...shown, message: verified ? REVIEW_TEXTS.retryable : REVIEW_TEXTS.todoUnverified };
}

/** Whether a fresh review still says what the user confirmed. */
export function sameReview(a: TodoConflictReview, b: TodoConflictReview): boolean {
  return (
    a.status === b.status &&
    a.latestRev === b.latestRev &&
    a.targetText === b.targetText &&
    a.targetTextVerified === b.targetTextVerified &&
    a.currentState === b.currentState &&
    a.desiredState === b.desiredState
  );
}
