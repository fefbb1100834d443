// How the todo views put a todo into words.

import { markdownPlainText, plainTextParserReady } from '../content/body/plainText';
import { shortDateWithWeekday } from '../core/dates';

export const BLANK_TODO_TEXT = '（空白待办）';
export const BLANK_TODO_NAME = '空白待办';

// Lists re-render every row on each change; the plain text of a row's
// Markdown is kept by its text so that a re-render does not parse it again
// (only the exact rendering, once the reader has loaded: see plainText).
const PLAIN_CACHE_SIZE = 5000;
const plainCache = new Map<string, string>();

/** The text a todo shows: the plain text of its Markdown, memo removed. */
export function todoPlainText(text: string): string {
  const cached = plainCache.get(text);
  if (cached !== undefined) return cached;
  const exact = plainTextParserReady();
  const plain = markdownPlainText(text).trim();
  if (!exact) return plain;
  if (plainCache.size >= PLAIN_CACHE_SIZE) plainCache.delete(plainCache.keys().next().value!);
  plainCache.set(text, plain);
  return plain;
}

/** For display: the plain text, or "（空白待办）". */
export function todoShownText(text: string): string {
  return todoPlainText(text) || BLANK_TODO_TEXT;
}

/** For labels: the plain text, or "空白待办". */
export function todoNameText(text: string): string {
  return todoPlainText(text) || BLANK_TODO_NAME;
}

/** "截止 2026年1月5日周一 09:30", or null without a due date. */
export function dueText(dueDate: string | null | undefined, dueTime: string | null | undefined): string | null {
  if (!dueDate) return null;
  return `截止 ${shortDateWithWeekday(dueDate)}${dueTime ? ` ${dueTime}` : ''}`;
}
