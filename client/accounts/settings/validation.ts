// Checks of the settings forms, kept apart from the pages so that each rule
// is one line of a case table in the tests.

import type { EditorPreferences, HeadingLevel, StyleLevel } from '../../core/preferences';

export const PASSWORD_MIN = 12;
export const PASSWORD_MAX = 1024;
export const INTERVAL_MIN = 5;
export const INTERVAL_MAX = 3600;
export const LINE_HEIGHT_MIN = 1;
export const LINE_HEIGHT_MAX = 3;
export const SPACING_MIN = 0;
export const SPACING_MAX = 240;
export const NUMBERING_FORMAT_MIN = 3;
export const NUMBERING_FORMAT_MAX = 40;

export const PASSWORD_MISMATCH = '两次输入的新密码不一致。';
export const PASSWORD_UNCHANGED = '新密码不能与当前密码相同。';

export interface PasswordForm {
  current: string;
  next: string;
  confirm: string;
}

/** Whether "更新密码" can be pressed (the call itself not running). */
export function passwordFormReady(form: PasswordForm): boolean {
  return form.current !== '' && Array.from(form.next).length >= PASSWORD_MIN && form.confirm !== '';
}

/** The refusal shown on submitting, or null when the call may be made. */
export function passwordFormProblem(form: PasswordForm): string | null {
  if (form.next !== form.confirm) return PASSWORD_MISMATCH;
  if (form.next === form.current) return PASSWORD_UNCHANGED;
  return null;
}

/**
 * The autosave interval a typed text stands for, or null when the draft must
 * keep its previous value (not a whole number of seconds in 5..3600).
 */
export function acceptedInterval(typed: string): number | null {
  const text = typed.trim();
  if (!/^\d+$/.test(text)) return null;
  const value = Number(text);
  return value >= INTERVAL_MIN && value <= INTERVAL_MAX ? value : null;
}

/** 3 to 40 characters holding `{n}` exactly once and no other brace. */
export function numberingFormatValid(format: string): boolean {
  const length = Array.from(format).length;
  if (length < NUMBERING_FORMAT_MIN || length > NUMBERING_FORMAT_MAX) return false;
  const parts = format.split('{n}');
  return parts.length === 2 && !/[{}]/.test(parts.join(''));
}

const finiteIn = (value: unknown, min: number, max: number): boolean =>
  typeof value === 'number' && Number.isFinite(value) && value >= min && value <= max;

const STYLE_ROWS: readonly (StyleLevel | 'list')[] = ['h1', 'h2', 'h3', 'body', 'list'];
const HEADINGS: readonly HeadingLevel[] = ['h1', 'h2', 'h3'];

/**
 * Whether the editor preferences draft may be saved: every line height a
 * finite number in 1..3, every spacing before null or in 0..240, every
 * spacing after in 0..240, every numbering format well formed.
 */
export function editorDraftValid(draft: EditorPreferences): boolean {
  for (const row of STYLE_ROWS) {
    const style = draft[row];
    if (!finiteIn(style.line_height, LINE_HEIGHT_MIN, LINE_HEIGHT_MAX)) return false;
    const before = style.paragraph_spacing_before;
    if (before !== null && !finiteIn(before, SPACING_MIN, SPACING_MAX)) return false;
    if (!finiteIn(style.paragraph_spacing_after, SPACING_MIN, SPACING_MAX)) return false;
  }
  return HEADINGS.every((level) => numberingFormatValid(draft.heading_numbering[level].format));
}

/** Whether two editor preferences are the same, the style history aside. */
export function sameEditorPreferences(a: EditorPreferences, b: EditorPreferences): boolean {
  const { style_history: _a, ...restA } = a;
  const { style_history: _b, ...restB } = b;
  return stableJson(restA) === stableJson(restB);
}

function stableJson(value: unknown): string {
  return JSON.stringify(value, (_key, v) =>
    v && typeof v === 'object' && !Array.isArray(v)
      ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, (v as Record<string, unknown>)[k]]))
      : v,
  );
}
