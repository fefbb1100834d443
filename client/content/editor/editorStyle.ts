// The part of the editor preferences that the editor view reads: the style in
// effect for the open note (text styles, list spacing, heading numbering) and
// the folding level. Both a normalised `editor_preferences` record and the
// style in effect with `heading_collapse_level` added fit this shape.

import { defaultEditorPreferences, type TextStyle } from '../../core/preferences';
import type { EffectiveStyle } from '../../core/preferencesStyle';

export type EditorViewPreferences = EffectiveStyle & { heading_collapse_level?: number };

export const DEFAULT_EDITOR_VIEW_PREFERENCES: EditorViewPreferences = defaultEditorPreferences();

/** The text style of a block: its heading level 1..3, else the body's. */
export function blockStyle(prefs: EditorViewPreferences, headingLevel: number | null): TextStyle {
  if (headingLevel === 1) return prefs.h1;
  if (headingLevel === 2) return prefs.h2;
  if (headingLevel === 3) return prefs.h3;
  return prefs.body;
}

export function collapseLevel(prefs: EditorViewPreferences): 1 | 2 | 3 {
  const n = prefs.heading_collapse_level;
  return n === 2 || n === 3 ? n : 1;
}
