// Recurrence as the client puts it into words. The service moves a recurring
// todo on (next due date, short months, late completion); the client never
// computes a due date itself, it only names the rule.

import { shortDateWithWeekday } from '../core/dates';
import type { RecurrenceFrequency } from './types';

export const RECURRENCE_FREQUENCIES: readonly RecurrenceFrequency[] = ['daily', 'weekly', 'monthly'];

/** What each rule does, shown beside the recurrence fields. */
export const RECURRENCE_RULE_TEXTS: Readonly<Record<RecurrenceFrequency, string>> = {
  daily: '保存时从截止日期起每 N 天推进；迟完成时跳到下一个未来周期。',
  weekly: '保存时首期对齐到所选星期；完成后按周间隔推进到下一个未来的该星期。',
  monthly: '保存时首期对齐到指定日期；短月按最后一天执行，迟完成时跳到下一个未来周期。',
};

/** Shown where a label is required but the recurrence has none. */
export const RECURRING_TODO_TEXT = '循环待办';

const WEEKDAY_CHARS = ['一', '二', '三', '四', '五', '六', '日'];

/** The recurrence fields of a todo record or list item. */
export interface RecurrenceFields {
  recurrence_frequency: string | null;
  recurrence_interval: number | null;
  recurrence_weekday: number | null;
  recurrence_day_of_month: number | null;
}

/** The frequency of a record; any value but the three counts as none. */
export function recurrenceFrequency(value: string | null | undefined): RecurrenceFrequency | null {
  return RECURRENCE_FREQUENCIES.includes(value as RecurrenceFrequency) ? (value as RecurrenceFrequency) : null;
}

export function isRecurring(todo: Pick<RecurrenceFields, 'recurrence_frequency'>): boolean {
  return recurrenceFrequency(todo.recurrence_frequency) !== null;
}

/** The Chinese weekday character of weekday 1 (Monday) … 7 (Sunday), or null. */
export function recurrenceWeekdayChar(weekday: number | null | undefined): string | null {
  return Number.isInteger(weekday) && weekday! >= 1 && weekday! <= 7 ? WEEKDAY_CHARS[weekday! - 1] : null;
}

const isNumber = (value: number | null | undefined): value is number =>
  typeof value === 'number' && Number.isFinite(value);

/** The short label of cards and accessible texts; null when there is none. */
export function recurrenceLabel(todo: RecurrenceFields): string | null {
  const interval = todo.recurrence_interval;
  switch (recurrenceFrequency(todo.recurrence_frequency)) {
    case 'daily':
      return isNumber(interval) ? `每 ${interval} 天` : null;
    case 'weekly': {
      const day = recurrenceWeekdayChar(todo.recurrence_weekday);
      if (day === null) return null;
      return isNumber(interval) && interval > 1 ? `每 ${interval} 周周${day}` : `每周${day}`;
    }
    case 'monthly':
      return isNumber(interval) && isNumber(todo.recurrence_day_of_month)
        ? `每 ${interval} 个月 ${todo.recurrence_day_of_month} 日`
        : null;
    case null:
      return null;
  }
}

/** The label, or "循环待办" for a recurring todo without one. */
export function recurrenceLabelOrDefault(todo: RecurrenceFields): string | null {
  return recurrenceLabel(todo) ?? (isRecurring(todo) ? RECURRING_TODO_TEXT : null);
}

export interface ScheduleFields extends RecurrenceFields {
  due_date: string | null;
  due_time: string | null;
}

/**
 * The schedule in one line, for the conflict review: "2026年1月7日周三
 * 09:00；每 2 周3". The weekly part names the weekday by its digit; an
 * absent interval, weekday or day prints as nothing.
 */
export function scheduleSummary(todo: ScheduleFields): string {
  const due = todo.due_date
    ? shortDateWithWeekday(todo.due_date) + (todo.due_time ? ` ${todo.due_time}` : '')
    : '未排期';
  const text = (value: number | null | undefined) => (isNumber(value) ? String(value) : '');
  const interval = todo.recurrence_interval;
  switch (recurrenceFrequency(todo.recurrence_frequency)) {
    case 'daily':
      return `${due}；每 ${text(interval)} 天`;
    case 'weekly': {
      const every = !isNumber(interval) || interval === 1 ? '每周' : `每 ${interval} 周`;
      return `${due}；${every}${text(todo.recurrence_weekday)}`;
    }
    case 'monthly':
      return `${due}；每 ${text(interval)} 个月 ${text(todo.recurrence_day_of_month)} 日`;
    case null:
      return due;
  }
}
