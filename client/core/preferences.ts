// The two preference records carried in the session user record, their
// defaults, and the normalisation every reader applies to a record that comes
// from the service or from the local copy of the user. Older clients stored
// line heights in pixels and heading spacing as `margin_top` /
// `paragraph_spacing`; those are read here and never written back.

export type StyleLevel = 'body' | 'h1' | 'h2' | 'h3';
export type HeadingLevel = 'h1' | 'h2' | 'h3';

export interface TextStyle {
  font_size: number;
  color: string;
  line_height: number;
  /** Pixels; null only for a heading: no explicit space, the editor's own applies. */
  paragraph_spacing_before: number | null;
  paragraph_spacing_after: number;
  [extra: string]: unknown;
}

export interface SpacingStyle {
  line_height: number;
  paragraph_spacing_before: number;
  paragraph_spacing_after: number;
  [extra: string]: unknown;
}

/** A style history snapshot's reduced style: line height and spacings only. */
export interface SnapshotStyle {
  line_height: number;
  paragraph_spacing_before: number | null;
  paragraph_spacing_after: number;
}

export type NumberingStyle = 'chinese' | 'decimal';

export interface HeadingNumberingLevel {
  enabled: boolean;
  style: NumberingStyle;
  /** Contains `{n}` exactly once, e.g. "{n}、". */
  format: string;
  [extra: string]: unknown;
}

export type HeadingNumbering = Record<HeadingLevel, HeadingNumberingLevel>;

export interface StyleSnapshot {
  body: SnapshotStyle;
  h1: SnapshotStyle;
  h2: SnapshotStyle;
  h3: SnapshotStyle;
  list: SnapshotStyle;
  heading_numbering: HeadingNumbering;
  [extra: string]: unknown;
}

export interface StyleHistoryEntry {
  /** ISO 8601 time, or null: in force from the beginning. */
  effective_at: string | null;
  snapshot: StyleSnapshot;
  [extra: string]: unknown;
}

export type TodoDateMode = 'due_date' | 'note_date';

export interface EditorPreferences {
  body: TextStyle;
  h1: TextStyle;
  h2: TextStyle;
  h3: TextStyle;
  list: SpacingStyle;
  auto_save_interval_seconds: number;
  heading_collapse_level: 1 | 2 | 3;
  todo_date_mode: TodoDateMode;
  record_note_history: boolean;
  heading_numbering: HeadingNumbering;
  style_history: StyleHistoryEntry[];
  [extra: string]: unknown;
}

export type SessionPlatform = 'web' | 'mobile_app' | 'desktop_app';

export interface SessionPreferences {
  web: number;
  mobile_app: number;
  desktop_app: number;
  [extra: string]: unknown;
}

export const FONT_SIZES: readonly number[] = [12, 14, 16, 18, 20, 22, 24, 28, 30, 32, 36, 40, 48, 60, 72];
export const SESSION_LIFETIME_DAYS: readonly number[] = [1, 7, 14, 30, 90, 365];
export const SPACING_MAX = 240;

export const SESSION_LIFETIME_LABELS: Readonly<Record<number, string>> = {
  1: '1 天',
  7: '7 天',
  14: '14 天',
  30: '30 天',
  90: '90 天',
  365: '1 年',
};

export const DEVICE_KIND_LABELS: Readonly<Record<SessionPlatform, string>> = {
  web: '网页端',
  mobile_app: '手机 App',
  desktop_app: '电脑桌面应用',
};

const HEADING_COLOR = '#35483c';

export function defaultTextStyle(level: StyleLevel): TextStyle {
  const font_size = { body: 20, h1: 48, h2: 36, h3: 30 }[level];
  const base = level === 'body'
    ? { color: '#526057', line_height: 1.65 }
    : { color: HEADING_COLOR, line_height: 1.25 };
  return { font_size, ...base, paragraph_spacing_before: 0, paragraph_spacing_after: 0 };
}

export function defaultListStyle(): SpacingStyle {
  return { line_height: 1.65, paragraph_spacing_before: 0, paragraph_spacing_after: 0 };
}

export function defaultHeadingNumbering(): HeadingNumbering {
  return {
    h1: { enabled: false, style: 'chinese', format: '{n}、' },
    h2: { enabled: false, style: 'chinese', format: '（{n}）' },
    h3: { enabled: false, style: 'decimal', format: '{n}.' },
  };
}

export function defaultEditorPreferences(): EditorPreferences {
  return {
    body: defaultTextStyle('body'),
    h1: defaultTextStyle('h1'),
    h2: defaultTextStyle('h2'),
    h3: defaultTextStyle('h3'),
    list: defaultListStyle(),
    auto_save_interval_seconds: 30,
    heading_collapse_level: 1,
    todo_date_mode: 'due_date',
    record_note_history: true,
    heading_numbering: defaultHeadingNumbering(),
    style_history: [],
  };
}

export function defaultSessionPreferences(): SessionPreferences {
  return { web: 14, mobile_app: 365, desktop_app: 365 };
}

type Plain = Record<string, unknown>;

function isPlain(value: unknown): value is Plain {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function has(object: Plain, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(object, key);
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

function inSpacingRange(value: unknown): value is number {
  return isFiniteNumber(value) && value >= 0 && value <= SPACING_MAX;
}

/** Limits to 1..3 and rounds to a multiple of 0.05 (without float noise). */
function roundLineHeight(value: number): number {
  const limited = Math.min(3, Math.max(1, value));
  return Math.round(limited * 20) / 20;
}

/**
 * A stored line height: 1–3 is a multiple of the font size, 8–240 an old
 * pixel value; anything else takes the fallback.
 */
function readLineHeight(stored: unknown, fontSize: number, fallback: number): number {
  let multiple = fallback;
  if (isFiniteNumber(stored)) {
    if (stored >= 1 && stored <= 3) multiple = stored;
    else if (stored >= 8 && stored <= SPACING_MAX) multiple = stored / fontSize;
  }
  return roundLineHeight(multiple);
}

/**
 * `paragraph_spacing_before` of a stored style. `heading` keeps null;
 * `fallback` is what an unusable value gives.
 */
function readSpacingBefore(stored: Plain, heading: boolean, fallback: number | null): number | null {
  if (has(stored, 'paragraph_spacing_before')) {
    const value = stored.paragraph_spacing_before;
    if (value === null) return heading ? null : 0;
    return inSpacingRange(value) ? value : fallback;
  }
  if (heading && !has(stored, 'paragraph_spacing_after')) {
    return inSpacingRange(stored.margin_top) ? stored.margin_top : null;
  }
  return fallback;
}

/** `paragraph_spacing_after` of a stored style, reading the old `paragraph_spacing` of headings. */
function readSpacingAfter(stored: Plain, heading: boolean, fallback: number): number {
  if (has(stored, 'paragraph_spacing_after')) {
    const value = stored.paragraph_spacing_after;
    return inSpacingRange(value) ? value : fallback;
  }
  if (heading && isFiniteNumber(stored.paragraph_spacing)) {
    return Math.min(SPACING_MAX, Math.max(0, stored.paragraph_spacing));
  }
  return fallback;
}

function normalizeTextStyle(stored: unknown, level: StyleLevel): TextStyle {
  const defaults = defaultTextStyle(level);
  if (!isPlain(stored)) return defaults;
  const style: TextStyle = { ...defaults };
  for (const [key, value] of Object.entries(stored)) {
    if (value !== null) style[key] = value;
  }
  const heading = level !== 'body';
  style.font_size = FONT_SIZES.includes(style.font_size) ? style.font_size : defaults.font_size;
  style.line_height = readLineHeight(stored.line_height, style.font_size, defaults.line_height);
  style.paragraph_spacing_before = readSpacingBefore(stored, heading, defaults.paragraph_spacing_before);
  style.paragraph_spacing_after = readSpacingAfter(stored, heading, defaults.paragraph_spacing_after);
  return style;
}

function normalizeListStyle(stored: unknown, body: TextStyle): SpacingStyle {
  const defaults = defaultListStyle();
  if (!isPlain(stored)) return { ...defaults, line_height: body.line_height };
  const style: SpacingStyle = { ...defaults };
  for (const [key, value] of Object.entries(stored)) {
    if (value !== null) style[key] = value;
  }
  style.line_height = readLineHeight(stored.line_height, body.font_size, body.line_height);
  style.paragraph_spacing_before = readSpacingBefore(stored, false, 0) ?? 0;
  style.paragraph_spacing_after = readSpacingAfter(stored, false, 0);
  return style;
}

function normalizeHeadingNumbering(stored: unknown): HeadingNumbering {
  const numbering = defaultHeadingNumbering();
  if (!isPlain(stored)) return numbering;
  for (const level of ['h1', 'h2', 'h3'] as const) {
    const levelStored = stored[level];
    if (!isPlain(levelStored)) continue;
    for (const [key, value] of Object.entries(levelStored)) {
      if (value !== null) numbering[level][key] = value;
    }
  }
  return numbering;
}

/**
 * One level of a history snapshot, reduced to line height and spacings.
 * `fontSize` is the current font size of the level, `lineHeightFallback` the
 * value an unusable line height takes, `afterFallback` what a missing or
 * unusable spacing after gives.
 */
function normalizeSnapshotStyle(
  stored: unknown,
  heading: boolean,
  fontSize: number,
  lineHeightFallback: number,
  afterFallback: number,
): SnapshotStyle {
  const style = isPlain(stored) ? stored : {};
  const before = readSpacingBefore(style, heading, 0);
  return {
    line_height: readLineHeight(style.line_height, fontSize, lineHeightFallback),
    paragraph_spacing_before: heading ? before : (before ?? 0),
    paragraph_spacing_after: readSpacingAfter(style, heading, afterFallback),
  };
}

function normalizeStyleSnapshot(stored: unknown, current: EditorPreferences): StyleSnapshot {
  const snapshot = isPlain(stored) ? stored : {};
  const body = normalizeSnapshotStyle(snapshot.body, false, current.body.font_size, current.body.line_height, 0);
  const heading = (level: HeadingLevel) =>
    normalizeSnapshotStyle(
      snapshot[level],
      true,
      current[level].font_size,
      current[level].line_height,
      current[level].paragraph_spacing_after,
    );
  return {
    ...snapshot,
    body,
    h1: heading('h1'),
    h2: heading('h2'),
    h3: heading('h3'),
    list: normalizeSnapshotStyle(snapshot.list, false, current.body.font_size, body.line_height, 0),
    heading_numbering: normalizeHeadingNumbering(snapshot.heading_numbering),
  };
}

/** Normal form of `editor_preferences`, from whatever the service or the local copy holds. */
export function normalizeEditorPreferences(stored: unknown): EditorPreferences {
  const source = isPlain(stored) ? stored : {};
  const body = normalizeTextStyle(source.body, 'body');
  const prefs: EditorPreferences = {
    ...source,
    body,
    h1: normalizeTextStyle(source.h1, 'h1'),
    h2: normalizeTextStyle(source.h2, 'h2'),
    h3: normalizeTextStyle(source.h3, 'h3'),
    list: normalizeListStyle(source.list, body),
    // A stored interval is used as it is; only a value that cannot drive a
    // timer (missing, not a number, zero or negative) takes the default.
    auto_save_interval_seconds:
      isFiniteNumber(source.auto_save_interval_seconds) && source.auto_save_interval_seconds > 0
        ? source.auto_save_interval_seconds
        : 30,
    heading_collapse_level:
      source.heading_collapse_level === 2 || source.heading_collapse_level === 3
        ? source.heading_collapse_level
        : 1,
    todo_date_mode: source.todo_date_mode === 'note_date' ? 'note_date' : 'due_date',
    record_note_history: source.record_note_history !== false,
    heading_numbering: normalizeHeadingNumbering(source.heading_numbering),
    style_history: [],
  };
  if (Array.isArray(source.style_history)) {
    prefs.style_history = source.style_history.filter(isPlain).map((entry) => ({
      ...entry,
      effective_at: typeof entry.effective_at === 'string' ? entry.effective_at : null,
      snapshot: normalizeStyleSnapshot(entry.snapshot, prefs),
    }));
  }
  return prefs;
}

/** Normal form of `session_preferences`: each platform's lifetime from the allowed set. */
export function normalizeSessionPreferences(stored: unknown): SessionPreferences {
  const source = isPlain(stored) ? stored : {};
  const defaults = defaultSessionPreferences();
  const pick = (key: SessionPlatform): number => {
    const value = source[key];
    return typeof value === 'number' && SESSION_LIFETIME_DAYS.includes(value) ? value : defaults[key];
  };
  return { ...source, web: pick('web'), mobile_app: pick('mobile_app'), desktop_app: pick('desktop_app') };
}
