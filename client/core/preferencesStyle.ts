// The editor style in effect for a note: a saved note keeps the line heights,
// spacings and heading numbering that were in force when it was created, and
// always shows the current font sizes and colours.

import type {
  EditorPreferences,
  HeadingNumbering,
  SnapshotStyle,
  SpacingStyle,
  StyleHistoryEntry,
  TextStyle,
} from './preferences';

export interface EffectiveStyle {
  body: TextStyle;
  h1: TextStyle;
  h2: TextStyle;
  h3: TextStyle;
  list: SpacingStyle;
  heading_numbering: HeadingNumbering;
}

/** The part of a note this rule reads: its creation time. */
export interface StyledNote {
  created_at?: string | null;
}

/** The last history entry in force at `createdAt`, in list order. */
export function historyEntryAt(history: readonly StyleHistoryEntry[], createdAt: string): StyleHistoryEntry | null {
  const created = Date.parse(createdAt);
  if (Number.isNaN(created)) return null;
  let found: StyleHistoryEntry | null = null;
  for (const entry of history) {
    if (entry.effective_at === null) {
      found = entry;
      continue;
    }
    const effective = Date.parse(entry.effective_at);
    if (!Number.isNaN(effective) && effective <= created) found = entry;
  }
  return found;
}

function withSnapshot<T extends TextStyle | SpacingStyle>(current: T, snapshot: SnapshotStyle): T {
  return {
    ...current,
    line_height: snapshot.line_height,
    paragraph_spacing_before: snapshot.paragraph_spacing_before,
    paragraph_spacing_after: snapshot.paragraph_spacing_after,
  };
}

/**
 * The styles for a note: the current preferences for a new note (none), else
 * the history entry in force at its creation overlaid on the current ones.
 */
export function styleInEffect(prefs: EditorPreferences, note: StyledNote | null | undefined): EffectiveStyle {
  const current: EffectiveStyle = {
    body: prefs.body,
    h1: prefs.h1,
    h2: prefs.h2,
    h3: prefs.h3,
    list: prefs.list,
    heading_numbering: prefs.heading_numbering,
  };
  if (!note || typeof note.created_at !== 'string') return current;
  const entry = historyEntryAt(prefs.style_history, note.created_at);
  if (!entry) return current;
  const { snapshot } = entry;
  return {
    body: withSnapshot(prefs.body, snapshot.body),
    h1: withSnapshot(prefs.h1, snapshot.h1),
    h2: withSnapshot(prefs.h2, snapshot.h2),
    h3: withSnapshot(prefs.h3, snapshot.h3),
    list: withSnapshot(prefs.list, { ...snapshot.list, paragraph_spacing_before: snapshot.list.paragraph_spacing_before ?? 0 }),
    heading_numbering: snapshot.heading_numbering,
  };
}
