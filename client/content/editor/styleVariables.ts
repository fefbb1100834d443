// The style in effect as CSS custom properties on the editor's root element;
// editor.css applies them to paragraphs, list items, headings and spans.

import { normalizeColor, normalizeFontSize } from '../body';
import type { EditorViewPreferences } from './editorStyle';

type Vars = Record<string, string>;

function px(value: unknown): string | null {
  return typeof value === 'number' && Number.isFinite(value) ? `${value}px` : null;
}

export function styleVariables(prefs: EditorViewPreferences): Vars {
  const vars: Vars = {};
  const levels = { body: prefs.body, h1: prefs.h1, h2: prefs.h2, h3: prefs.h3 } as const;
  for (const [name, style] of Object.entries(levels)) {
    const size = normalizeFontSize(style.font_size) ?? normalizeFontSize(prefs.body.font_size) ?? 20;
    vars[`--ml-${name}-size`] = `${size}px`;
    vars[`--ml-${name}-color`] = normalizeColor(style.color) ?? '#526057';
    vars[`--ml-${name}-lh`] = String(style.line_height);
    const before = px(style.paragraph_spacing_before);
    // A heading without its own space before keeps the editor's heading spacing.
    if (before !== null) vars[`--ml-${name}-before`] = before;
    vars[`--ml-${name}-after`] = px(style.paragraph_spacing_after) ?? '0px';
  }
  vars['--ml-list-lh'] = String(prefs.list.line_height);
  vars['--ml-list-before'] = px(prefs.list.paragraph_spacing_before) ?? '0px';
  vars['--ml-list-after'] = px(prefs.list.paragraph_spacing_after) ?? '0px';
  return vars;
}
