// The one todo line the client writes itself: the quick add creates a
// todo-source note whose body is this line. Every other change of a todo goes
// through the service, which rewrites the line. Tag order is fixed:
//   - [ ] text @due(date[Ttime]) @repeat(freq,interval,anchor,series) @memo64(…) !p1

import { memoTag } from './memo';
import { recurrenceFrequency } from './recurrence';

export interface QuickAddValues {
  text: string;
  dueDate?: string | null;
  /** "HH:MM"; written only with a due date. */
  dueTime?: string | null;
  recurrenceFrequency?: string | null;
  recurrenceInterval?: number | null;
  recurrenceWeekday?: number | null;
  recurrenceDayOfMonth?: number | null;
  memo?: string | null;
  pinned?: boolean;
  /** The new note's client draft id (a UUID); its hex digits name the series. */
  clientDraftId: string;
}

/** The text as the quick add writes it: white-space runs made one space, ends trimmed. */
export function normalizeTodoText(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

const inRange = (value: number | null | undefined, low: number, high: number): value is number =>
  Number.isInteger(value) && value! >= low && value! <= high;

/**
 * The `@repeat(…)` tag, or null when the recurrence is incomplete or invalid
 * (interval not 1-99, weekday not 1-7, day of month not 1-31, series not 32
 * hex digits).
 */
export function repeatTag(values: QuickAddValues): string | null {
  const frequency = recurrenceFrequency(values.recurrenceFrequency);
  if (frequency === null || !inRange(values.recurrenceInterval, 1, 99)) return null;
  let anchor: number;
  if (frequency === 'daily') anchor = 0;
  else if (frequency === 'weekly' && inRange(values.recurrenceWeekday, 1, 7)) anchor = values.recurrenceWeekday;
  else if (frequency === 'monthly' && inRange(values.recurrenceDayOfMonth, 1, 31)) anchor = values.recurrenceDayOfMonth;
  else return null;
  const series = values.clientDraftId.replace(/-/g, '');
  if (!/^[0-9a-fA-F]{32}$/.test(series)) return null;
  return `@repeat(${frequency},${values.recurrenceInterval},${anchor},${series})`;
}

/** The task line of a quick add, or null for an empty text (nothing is created). */
export function quickAddLine(values: QuickAddValues): string | null {
  const text = normalizeTodoText(values.text);
  if (text === '') return null;
  let line = `- [ ] ${text}`;
  if (values.dueDate) {
    line += values.dueTime ? ` @due(${values.dueDate}T${values.dueTime})` : ` @due(${values.dueDate})`;
    const repeat = repeatTag(values);
    if (repeat) line += ` ${repeat}`;
  }
  if (values.memo && values.memo.trim() !== '') line += ` ${memoTag(values.memo)}`;
  if (values.pinned) line += ' !p1';
  return line;
}
