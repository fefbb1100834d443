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

/** Raw tags that become a mark when paired, with the mark's name (a span also needs a style). */
// A Map, not an object: a tag named `constructor` must find nothing.
export const MARK_TAGS: ReadonlyMap<string, string> = new Map([
  ['u', 'underline'],
  ['ins', 'underline'],
  ['strong', 'bold'],
  ['b', 'bold'],
  ['em', 'italic'],
  ['i', 'italic'],
  ['s', 'strike'],
  ['del', 'strike'],
  ['strike', 'strike'],
  ['code', 'code'],
]);

export interface InlineTags {
  /** Positions of `<br>` tags. */
  breaks: number[];
  /** Opening and closing tags that found each other, with the opening tag read. */
  pairs: { open: number; close: number; tag: HtmlTag }[];
}

/**
 * Pairs the raw inline tags of one inline run (markdown-it's `html_inline`
 * tokens): an opening tag matches the nearest unmatched closing tag of the
 * same name that follows it, so nested spans count. Self-closing tags and
 * tags without a partner are left out.
 */
export function pairInlineTags(children: readonly { type: string; content: string }[]): InlineTags {
  const found: InlineTags = { breaks: [], pairs: [] };
  const open = new Map<string, { at: number; tag: HtmlTag }[]>();
  children.forEach((t, i) => {
    if (t.type !== 'html_inline') return;
    const tag = readHtmlTag(t.content);
    if (!tag) return;
    if (tag.name === 'br' && !tag.closing) {
      found.breaks.push(i);
      return;
    }
    if (tag.selfClosing) return;
    const stack = open.get(tag.name) ?? [];
    open.set(tag.name, stack);
    if (!tag.closing) {
      stack.push({ at: i, tag });
      return;
    }
    const opener = stack.pop();
    if (opener) found.pairs.push({ open: opener.at, close: i, tag: opener.tag });
  });
  return found;
}
