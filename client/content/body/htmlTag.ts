// Small readers for the raw inline markup the body understands.

import { normalizeFontSize, type TextColorAttrs } from './textStyle';

export interface HtmlTag {
  name: string; // lower-cased tag name
  closing: boolean;
  selfClosing: boolean;
  attrs: Map<string, string>;
}

const TAG_RE = /^<(\/?)([A-Za-z][A-Za-z0-9-]*)((?:\s+[^\s"'>/=]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'=<>`]+))?)*)\s*(\/?)>$/;
const ATTR_RE = /([^\s"'>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;

/** Reads one complete tag such as `<span style="…">` or `</u>`; null for anything else. */
export function readHtmlTag(raw: string): HtmlTag | null {
  const m = TAG_RE.exec(raw.trim());
  if (!m) return null;
  const attrs = new Map<string, string>();
  for (const a of m[3].matchAll(ATTR_RE)) {
    attrs.set(a[1].toLowerCase(), a[2] ?? a[3] ?? a[4] ?? '');
  }
  return { name: m[2].toLowerCase(), closing: m[1] === '/', selfClosing: m[4] === '/', attrs };
}

const COLOR_DECL = /^color\s*:\s*#([0-9a-f]{6})$/i;
const SIZE_DECL = /^font-size\s*:\s*(\d{1,2})px$/i;

/**
 * The text-style attributes of a `<span>` opening tag, or null when the span
 * has neither a valid colour nor an allowed size (it is then no text-style span).
 */
export function textStyleFromSpan(tag: HtmlTag): TextColorAttrs | null {
  if (tag.name !== 'span' || tag.closing || tag.selfClosing) return null;
  let color: string | null = null;
  let fontSize: number | null = null;
  for (const decl of (tag.attrs.get('style') ?? '').split(';')) {
    const d = decl.trim();
    const c = COLOR_DECL.exec(d);
    if (c) color = `#${c[1].toLowerCase()}`;
    const s = SIZE_DECL.exec(d);
    if (s) fontSize = normalizeFontSize(Number(s[1]));
  }
  if (color === null && fontSize === null) return null;
  const defaultStyle = tag.attrs.get('data-default-style') === 'true';
  const defaultHeadingStyle = tag.attrs.get('data-default-heading-style') === 'true';
  const explicitFontSize =
    tag.attrs.get('data-explicit-font-size') === 'true' || (fontSize !== null && !defaultStyle && !defaultHeadingStyle);
  return { color, fontSize, defaultStyle, defaultHeadingStyle, explicitFontSize };
}
