// The editor style a public link carries, checked field by field: what is
// missing or invalid is left out, so that the general preference
// normalisation supplies the default for exactly that field.

import { FONT_SIZES, normalizeEditorPreferences } from '../core/preferences';
import type { EditorViewPreferences } from '../content/editor';

type Plain = Record<string, unknown>;

const isPlain = (v: unknown): v is Plain => typeof v === 'object' && v !== null && !Array.isArray(v);
const isFinite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function spacing(source: Plain, out: Plain): void {
  if (isFinite(source.line_height)) out.line_height = source.line_height;
  if (isFinite(source.paragraph_spacing_after)) out.paragraph_spacing_after = source.paragraph_spacing_after;
  if (source.paragraph_spacing_before === null || isFinite(source.paragraph_spacing_before))
    out.paragraph_spacing_before = source.paragraph_spacing_before;
}

function textStyle(source: unknown): Plain | undefined {
  if (!isPlain(source)) return undefined;
  const out: Plain = {};
  if (typeof source.font_size === 'number' && FONT_SIZES.includes(source.font_size)) out.font_size = source.font_size;
  if (typeof source.color === 'string' && /^#[0-9a-fA-F]{6}$/.test(source.color)) out.color = source.color.toLowerCase();
  spacing(source, out);
  return out;
}

function listStyle(source: unknown): Plain | undefined {
  if (!isPlain(source)) return undefined;
  const out: Plain = {};
  spacing(source, out);
  return out;
}

function numberingFormat(value: unknown): value is string {
  if (typeof value !== 'string') return false;
  const length = Array.from(value).length;
  if (length < 3 || length > 40) return false;
  if (value.split('{n}').length !== 2) return false;
  return !/[{}]/.test(value.replace('{n}', ''));
}

function numbering(source: unknown): Plain | undefined {
  if (!isPlain(source)) return undefined;
  const out: Plain = {};
  for (const level of ['h1', 'h2', 'h3']) {
    const entry = source[level];
    if (!isPlain(entry)) continue;
    const kept: Plain = {};
    if (typeof entry.enabled === 'boolean') kept.enabled = entry.enabled;
    if (entry.style === 'decimal' || entry.style === 'chinese') kept.style = entry.style;
    if (numberingFormat(entry.format)) kept.format = entry.format;
    out[level] = kept;
  }
  return out;
}

/** The view style of a shared note's `editor_style`, with defaults for whatever it lacks. */
export function normalizeSharedStyle(style: unknown): EditorViewPreferences {
  const source = isPlain(style) ? style : {};
  const cleaned: Plain = {};
  for (const level of ['body', 'h1', 'h2', 'h3']) {
    const kept = textStyle(source[level]);
    if (kept) cleaned[level] = kept;
  }
  const list = listStyle(source.list);
  if (list) cleaned.list = list;
  const headings = numbering(source.heading_numbering);
  if (headings) cleaned.heading_numbering = headings;
  const prefs = normalizeEditorPreferences(cleaned);
  return {
    body: prefs.body,
    h1: prefs.h1,
    h2: prefs.h2,
    h3: prefs.h3,
    list: prefs.list,
    heading_numbering: prefs.heading_numbering,
  };
}
