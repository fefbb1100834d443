// The schedule form of a todo (the settings panel's editor and the quick
// add): text fields as typed, what choosing or clearing a field does to the
// others, when the form may be sent, and the values it sends.

import { parseIsoDate, todayIso } from '../core/dates';
import { readMemo } from './memo';
import { recurrenceFrequency } from './recurrence';
import type { RecurrenceFrequency, TodoListItem, TodoScheduleValues } from './types';

export interface ScheduleFormValues {
  dueDate: string;
  dueTime: string;
  frequency: RecurrenceFrequency | '';
  interval: string;
  weekday: string;
  dayOfMonth: string;
  memo: string;
}

/** Monday 1 … Sunday 7 of a date (of today when the date is empty or invalid). */
export function isoWeekday(date: string, today = todayIso()): number {
  let d = parseIsoDate(date);
  if (Number.isNaN(d.getTime())) d = parseIsoDate(today);
  return ((d.getDay() + 6) % 7) + 1;
}

export function dayOfMonth(date: string, today = todayIso()): number {
  let d = parseIsoDate(date);
  if (Number.isNaN(d.getTime())) d = parseIsoDate(today);
  return d.getDate();
}

/** The form filled from a todo when its settings panel opens. */
export function scheduleFormFrom(todo: TodoListItem, today = todayIso()): ScheduleFormValues {
  const due = todo.due_date ?? '';
  return {
    dueDate: due,
    dueTime: due ? todo.due_time ?? '' : '',
    frequency: recurrenceFrequency(todo.recurrence_frequency) ?? '',
    interval: String(todo.recurrence_interval ?? 1),
    weekday: String(todo.recurrence_weekday ?? isoWeekday(due, today)),
    dayOfMonth: String(todo.recurrence_day_of_month ?? dayOfMonth(due, today)),
    memo: readMemo(todo.text),
  };
}

/** The empty quick-add form. */
export function emptyScheduleForm(today = todayIso()): ScheduleFormValues {
  return { dueDate: '', dueTime: '', frequency: '', interval: '1', weekday: '1', dayOfMonth: String(dayOfMonth(today, today)), memo: '' };
}

/** A new due date; clearing it clears the time and the recurrence. */
export function withDueDate(form: ScheduleFormValues, dueDate: string): ScheduleFormValues {
  return dueDate ? { ...form, dueDate } : { ...form, dueDate: '', dueTime: '', frequency: '' };
}

/**
 * A new frequency: an empty weekday becomes 1, an empty day of month the due
 * date's day (or today's); choosing monthly always takes the due date's day.
 */
export function withFrequency(form: ScheduleFormValues, frequency: RecurrenceFrequency | '', today = todayIso()): ScheduleFormValues {
  const next = { ...form, frequency };
  if (!frequency) return next;
  if (next.weekday.trim() === '') next.weekday = '1';
  if (frequency === 'monthly' || next.dayOfMonth.trim() === '') next.dayOfMonth = String(dayOfMonth(form.dueDate, today));
  return next;
}

const whole = (text: string, low: number, high: number): number | null => {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const n = Number(text);
  return n >= low && n <= high ? n : null;
};

/** Why the form cannot be sent, or null. A frequency needs a due date and valid numbers. */
export function scheduleFormProblem(form: ScheduleFormValues): 'needs-due-date' | 'invalid-recurrence' | null {
  if (!form.frequency) return null;
  if (!form.dueDate) return 'needs-due-date';
  if (whole(form.interval, 1, 99) === null) return 'invalid-recurrence';
  if (form.frequency === 'weekly' && whole(form.weekday, 1, 7) === null) return 'invalid-recurrence';
  if (form.frequency === 'monthly' && whole(form.dayOfMonth, 1, 31) === null) return 'invalid-recurrence';
  return null;
}

/** The six schedule values the form sends (time only with a date, fields only for their frequency). */
export function scheduleFormValues(form: ScheduleFormValues): TodoScheduleValues {
  const due = form.dueDate || null;
  const frequency = due && form.frequency ? form.frequency : null;
  return {
    due_date: due,
    due_time: due ? form.dueTime || null : null,
    recurrence_frequency: frequency,
    recurrence_interval: frequency ? whole(form.interval, 1, 99) : null,
    recurrence_weekday: frequency === 'weekly' ? whole(form.weekday, 1, 7) : null,
    recurrence_day_of_month: frequency === 'monthly' ? whole(form.dayOfMonth, 1, 31) : null,
  };
}
