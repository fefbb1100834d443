// How the text-style mark is chosen: what the toolbar shows for the caret,
// what a colour or size choice writes, and what newly typed text gets.

import { normalizeColor, normalizeFontSize, type TextColorAttrs } from '../body';
import { blockStyle, type EditorViewPreferences } from './editorStyle';
import { BASE_TEXT_COLOR } from './palette';

/** Where the caret is: its heading level (null outside headings) and whether that heading is empty. */
export interface CaretBlock {
  headingLevel: number | null;
  emptyHeading: boolean;
  selectionEmpty: boolean;
}

function isStyledHeading(level: number | null): boolean {
  return level !== null && level >= 1 && level <= 3;
}

function explicitSize(mark: Partial<TextColorAttrs> | null): number | null {
  if (!mark || !mark.explicitFontSize) return null;
  return normalizeFontSize(mark.fontSize);
}

function blockSize(prefs: EditorViewPreferences, level: number | null): number {
  return normalizeFontSize(blockStyle(prefs, level).font_size) ?? normalizeFontSize(prefs.body.font_size) ?? 20;
}

function blockColor(prefs: EditorViewPreferences, level: number | null): string {
  return normalizeColor(blockStyle(prefs, level).color) ?? BASE_TEXT_COLOR;
}

/** The size the toolbar shows: the run's explicit size, else the block style's. */
export function shownFontSize(prefs: EditorViewPreferences, level: number | null, mark: Partial<TextColorAttrs> | null): number {
  return explicitSize(mark) ?? blockSize(prefs, isStyledHeading(level) ? level : null);
}

/** The colour the toolbar shows for the run at the caret. */
export function shownColor(prefs: EditorViewPreferences, level: number | null, mark: Partial<TextColorAttrs> | null): string {
  const style = normalizeColor(blockStyle(prefs, isStyledHeading(level) ? level : null).color);
  if (mark?.defaultStyle) return style ?? BASE_TEXT_COLOR;
  return normalizeColor(mark?.color) ?? style ?? BASE_TEXT_COLOR;
}

function keptHeadingFlag(mark: Partial<TextColorAttrs> | null, caret: CaretBlock): boolean {
  if (mark?.defaultHeadingStyle) return true;
  return caret.selectionEmpty && caret.emptyHeading && isStyledHeading(caret.headingLevel);
}

/** The mark written when a colour is chosen for a run that carries `mark`. */
export function colorChoiceMark(color: string, mark: Partial<TextColorAttrs> | null, caret: CaretBlock): TextColorAttrs {
  return {
    color: normalizeColor(color),
    fontSize: explicitSize(mark),
    defaultStyle: false,
    defaultHeadingStyle: keptHeadingFlag(mark, caret),
    explicitFontSize: Boolean(mark?.explicitFontSize),
  };
}

/** The mark written when a size is chosen for a run that carries `mark`. */
export function sizeChoiceMark(size: number, mark: Partial<TextColorAttrs> | null, caret: CaretBlock): TextColorAttrs {
  return {
    color: normalizeColor(mark?.color),
    fontSize: normalizeFontSize(size),
    defaultStyle: Boolean(mark?.defaultStyle),
    defaultHeadingStyle: keptHeadingFlag(mark, caret),
    explicitFontSize: true,
  };
}

/** The mark for text typed after a run carrying `mark` (null: the run has none). */
export function typedTextMark(prefs: EditorViewPreferences, level: number | null, mark: Partial<TextColorAttrs> | null): TextColorAttrs {
  const styled = isStyledHeading(level) ? level : null;
  if (mark && explicitSize(mark) !== null) {
    return {
      color: normalizeColor(mark.color),
      fontSize: normalizeFontSize(mark.fontSize),
      defaultStyle: Boolean(mark.defaultStyle),
      defaultHeadingStyle: Boolean(mark.defaultHeadingStyle),
      explicitFontSize: true,
    };
  }
  const chosen = normalizeColor(mark?.color);
  if (mark && chosen && !mark.defaultStyle) {
    return {
      color: chosen,
      fontSize: blockSize(prefs, styled),
      defaultStyle: false,
      defaultHeadingStyle: styled !== null,
      explicitFontSize: false,
    };
  }
  return {
    color: blockColor(prefs, styled),
    fontSize: blockSize(prefs, styled),
    defaultStyle: true,
    defaultHeadingStyle: styled !== null,
    explicitFontSize: false,
  };
}

export function sameTextColor(a: Partial<TextColorAttrs> | null, b: Partial<TextColorAttrs> | null): boolean {
  if (!a || !b) return a === b;
  return (
    normalizeColor(a.color) === normalizeColor(b.color) &&
    normalizeFontSize(a.fontSize) === normalizeFontSize(b.fontSize) &&
    Boolean(a.defaultStyle) === Boolean(b.defaultStyle) &&
    Boolean(a.defaultHeadingStyle) === Boolean(b.defaultHeadingStyle) &&
    Boolean(a.explicitFontSize) === Boolean(b.explicitFontSize)
  );
}
