// The two comment markers of the body dialect (described in index.ts): the
// indent marker before an indented top-level block and the geometry marker
// before a table. This module alone spells their prefixes; the reader, the
// writer, the plain text and the export cleaning ask it.

export const INDENT_PREFIX = '<!-- ml:indent:';
export const GEOMETRY_PREFIX = '<!-- tbl-geometry:';
export const MARKER_END = '-->';

/** The indent marker of a block indented `level` steps (1–8). */
export function indentMarker(level: number): string {
  return `${INDENT_PREFIX}${level} ${MARKER_END}`;
}

/** Which marker a text starts with, if any. */
export function markerKind(text: string): 'indent' | 'geometry' | null {
  if (text.startsWith(INDENT_PREFIX)) return 'indent';
  if (text.startsWith(GEOMETRY_PREFIX)) return 'geometry';
  return null;
}

const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** A whole line holding a style marker of this dialect ("<!-- ml:… -->"). */
export const STYLE_MARKER_LINE = new RegExp(`^\\s*${escape('<!-- ml:')}[a-z-]+(?::[\\w-]+)*\\s*${MARKER_END}\\s*$`);
/** A whole line holding a geometry marker. */
export const GEOMETRY_MARKER_LINE = new RegExp(`^\\s*${escape(GEOMETRY_PREFIX)}.*${MARKER_END}\\s*$`);
