import { describe, expect, it } from 'vitest';
import type { NoteRecord } from '../core/notes';
import type { TodoCommandPayload, TodoCommandRecord } from './commands';
import { memoTag } from './memo';
import { CHECK_FIRST_TEXT, REVIEW_TEXTS, reviewTodoConflict, sameReview, type TodoReviewEnv } from './review';
import type { OccurrenceRecord, TodoRecord } from './types';

const STALE = '笔记版本已变化，请刷新后重试';

function command(payload: TodoCommandPayload, fields: Partial<TodoCommandRecord> = {}): TodoCommandRecord {
  return {
    id: 'acc:todo:op-1',
    operationId: 'op-1',
    userId: 'acc',
    noteId: 'n1',
    blockKey: 'k1',
    baseRev: 3,
    payload,
    targetText: '买菜',
    status: 'conflict',
    createdAt: '2026-01-05T10:00:00.000Z',
    updatedAt: '2026-01-05T10:00:01.000Z',
    attemptedAt: '2026-01-05T10:00:01.000Z',
    lastError: STALE,
    lastStatus: 409,
    ...fields,
  };
}

function todo(fields: Partial<TodoRecord> = {}): TodoRecord {
  return {
    id: 't1',
    note_id: 'n1',
    block_key: 'k1',
    text: '买菜',
    done: false,
    completed_at: null,
    due_date: null,
    due_time: null,
    priority: null,
    recurrence_frequency: null,
    recurrence_interval: null,
    recurrence_weekday: null,
    recurrence_day_of_month: null,
    indent_level: 0,
    line_index: 0,
    source_rev: 5,
    updated_at: '2026-01-05T11:00:00.000Z',
    ...fields,
  };
}

const period: OccurrenceRecord = {
  id: 'o1',
  note_id: 'n1',
  series_id: 's1',
  block_key: 'k1',
  text: '周会',
  due_date: '2026-01-07',
  due_time: null,
  next_due_date: '2026-01-14',
  completed_at: '2026-01-07T10:00:00.000Z',
  reopened_at: null,
  changed_at: '2026-01-07T10:00:00.000Z',
};

interface World {
  online?: boolean;
  baseline?: boolean;
  refresh?: { ok: boolean; message?: string | null };
  commands?: TodoCommandRecord[];
  note?: Partial<NoteRecord> | null;
  todos?: TodoRecord[];
  occurrence?: OccurrenceRecord | null;
}

function env(world: World, own: TodoCommandRecord): TodoReviewEnv {
  return {
    online: () => world.online ?? true,
    hasBaseline: async () => world.baseline ?? true,
    incrementalSync: async () => world.refresh ?? { ok: true },
    listCommands: async () => world.commands ?? [own],
    note: async () => (world.note === null ? null : ({ id: 'n1', rev: 5, deleted_at: null, ...world.note } as NoteRecord)),
    todosOfNote: async () => world.todos ?? [todo()],
    occurrence: async () => (world.occurrence === undefined ? period : world.occurrence),
  };
}

const toggleDone: TodoCommandPayload = { kind: 'toggle', done: true, completionDate: '2026-01-05' };
const weekly = { recurrence_frequency: 'weekly', recurrence_interval: 1, recurrence_weekday: 3 };
const scheduleWeekly: TodoCommandPayload = {
  kind: 'schedule',
  dueDate: '2026-01-07',
  dueTime: null,
  recurrenceFrequency: 'weekly',
  recurrenceInterval: null,
  recurrenceWeekday: 3,
  recurrenceDayOfMonth: null,
};

describe('reviewTodoConflict', () => {
  const earlier = command({ kind: 'pin', pinned: true }, { id: 'acc:todo:op-0', operationId: 'op-0', createdAt: '2026-01-05T09:00:00.000Z', status: 'pending' });
  type Row = [name: string, cmd: TodoCommandRecord, world: World, status: string, message: string, extra?: object];
  const rows: Row[] = [
    ['another account', command(toggleDone, { userId: 'other' }), {}, 'blocked', REVIEW_TEXTS.queueChanged],
    ['not in conflict', command(toggleDone, { status: 'pending' }), {}, 'blocked', REVIEW_TEXTS.queueChanged],
    ['a 409 without the version text', command(toggleDone, { lastError: '冲突' }), {}, 'blocked', REVIEW_TEXTS.notVersionConflict],
    ['a 422 refusal', command(toggleDone, { lastStatus: 422 }), {}, 'blocked', REVIEW_TEXTS.notVersionConflict],
    ['offline', command(toggleDone), { online: false }, 'blocked', REVIEW_TEXTS.offline],
    ['no baseline', command(toggleDone), { baseline: false }, 'blocked', REVIEW_TEXTS.noBaseline],
    ['refresh fails with its text', command(toggleDone), { refresh: { ok: false, message: '网络错误' } }, 'blocked', '网络错误'],
    ['refresh fails silently', command(toggleDone), { refresh: { ok: false } }, 'blocked', REVIEW_TEXTS.refreshFailed],
    ['command changed meanwhile', command(toggleDone), { commands: [command(toggleDone, { updatedAt: 'x' })] }, 'blocked', REVIEW_TEXTS.conflictChanged],
    ['note gone', command(toggleDone), { note: null }, 'blocked', REVIEW_TEXTS.noteMissing],
    ['note binned', command(toggleDone), { note: { deleted_at: '2026-01-06T00:00:00Z' } }, 'blocked', REVIEW_TEXTS.noteMissing],
    ['latest not above base', command(toggleDone), { note: { rev: 3 } }, 'blocked', REVIEW_TEXTS.notAbove(3, 3), { latestRev: 3 }],
    ['an earlier command of the note', command(toggleDone), { commands: [earlier, command(toggleDone)] }, 'blocked', REVIEW_TEXTS.earlier(5)],
    ['todo gone', command(toggleDone), { todos: [] }, 'blocked', REVIEW_TEXTS.todoMissing],
    ['todo text changed', command(toggleDone), { todos: [todo({ text: '买水果' })] }, 'blocked', REVIEW_TEXTS.todoTextChanged, { targetText: '买水果', targetTextVerified: false }],
    ['toggle of a recurring todo', command(toggleDone), { todos: [todo(weekly)] }, 'blocked', REVIEW_TEXTS.recurringToggle],
    ['delete of a done todo', command({ kind: 'delete' }), { todos: [todo({ done: true })] }, 'blocked', REVIEW_TEXTS.deleteDone, { currentState: '已完成，不能按待办删除操作重试' }],
    ['toggle already done', command(toggleDone), { todos: [todo({ done: true })] }, 'already_applied', REVIEW_TEXTS.applied, { currentState: '已完成', desiredState: '标记为已完成' }],
    ['toggle still open', command(toggleDone), {}, 'retryable', REVIEW_TEXTS.retryable, { currentState: '未完成', targetText: '买菜', targetTextVerified: true }],
    ['toggle without own text', command(toggleDone, { targetText: null }), {}, 'retryable', REVIEW_TEXTS.todoUnverified, { targetTextVerified: false }],
    ['pin in effect', command({ kind: 'pin', pinned: true }), { todos: [todo({ priority: 1 })] }, 'already_applied', REVIEW_TEXTS.applied, { currentState: '已置顶', desiredState: '置顶' }],
    ['unpin wanted', command({ kind: 'pin', pinned: false }), { todos: [todo({ priority: 1 })] }, 'retryable', REVIEW_TEXTS.retryable, { desiredState: '取消置顶' }],
    ['weekly schedule in effect (absent interval counts as 1)', command(scheduleWeekly), { todos: [todo({ ...weekly, due_date: '2026-01-07' })] }, 'already_applied', REVIEW_TEXTS.applied, { desiredState: '更新为 2026年1月7日周三；每周3' }],
    ['schedule with another memo', command({ ...scheduleWeekly, memo: '带伞' } as TodoCommandPayload), { todos: [todo({ ...weekly, due_date: '2026-01-07' })] }, 'retryable', REVIEW_TEXTS.retryable],
    ['schedule with the same memo', command({ ...scheduleWeekly, memo: '带伞' } as TodoCommandPayload), { todos: [todo({ ...weekly, due_date: '2026-01-07', text: `买菜 ${memoTag('带伞')}` })] }, 'already_applied', REVIEW_TEXTS.applied],
    ['delete of an open todo', command({ kind: 'delete' }), {}, 'retryable', REVIEW_TEXTS.retryable, { currentState: '仍存在', desiredState: '删除该待办' }],
    ['reopen: period gone', command({ kind: 'reopen', occurrenceId: 'o1' }, { targetText: '周会' }), { occurrence: null }, 'blocked', REVIEW_TEXTS.periodMissing(5)],
    ['reopen: period text changed', command({ kind: 'reopen', occurrenceId: 'o1' }, { targetText: '例会' }), {}, 'blocked', REVIEW_TEXTS.periodTextChanged, { currentState: '尚未重新加入待办', targetText: '周会', desiredState: '撤销该期完成并重新加入待办' }],
    ['reopen: already reopened', command({ kind: 'reopen', occurrenceId: 'o1' }, { targetText: '周会' }), { occurrence: { ...period, reopened_at: '2026-01-08T00:00:00Z' } }, 'already_applied', REVIEW_TEXTS.periodReopened, { currentState: '已重新加入待办' }],
    ['reopen: still completed', command({ kind: 'reopen', occurrenceId: 'o1' }, { targetText: '周会' }), {}, 'retryable', REVIEW_TEXTS.retryable, { currentState: '仍是已完成记录', targetText: '周会' }],
    ['reopen without own text', command({ kind: 'reopen', occurrenceId: 'o1' }, { targetText: null }), {}, 'retryable', REVIEW_TEXTS.periodUnverified],
  ];

  it.each(rows)('%s', async (_name, cmd, world, status, message, extra = {}) => {
    const review = await reviewTodoConflict(env(world, cmd), 'acc', cmd, () => true);
    expect(review).toMatchObject({ status, message, ...extra });
  });

  it('stops when the account changes during the refresh', async () => {
    let current = true;
    const own = command(toggleDone);
    const e = env({}, own);
    e.incrementalSync = async () => {
      current = false;
      return { ok: true };
    };
    expect(await reviewTodoConflict(e, 'acc', own, () => current)).toMatchObject({ status: 'blocked', message: REVIEW_TEXTS.accountChanged, desiredState: CHECK_FIRST_TEXT });
  });

  it('compares reviews by what the user confirmed', async () => {
    const own = command(toggleDone);
    const a = await reviewTodoConflict(env({}, own), 'acc', own, () => true);
    const b = await reviewTodoConflict(env({ note: { rev: 6 } }, own), 'acc', own, () => true);
    expect(sameReview(a, { ...a })).toBe(true);
    expect(sameReview(a, b)).toBe(false);
  });
});
