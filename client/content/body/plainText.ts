// Derived forms of a body: the plain text shown in note lists and todo views,
// and the cleaned Markdown that export starts from.

import type { MarkdownIt, Token } from 'markdown-it';
import { afterFirstScreen } from '../../core/firstScreen';
import { MARK_TAGS, pairInlineTags, textStyleFromSpan } from './htmlTag';
import { GEOMETRY_MARKER_LINE, markerKind, STYLE_MARKER_LINE } from './markers';
import { removeMemoTags } from './memoTag';

// ---------------------------------------------------------------------------
// Line cleaning shared by both forms

const FENCE_OPEN = /^\s*(`{3,}|~{3,})/;

/** Applies `clean` to every line outside fenced code; fence lines and code stay as they are. */
function mapLinesOutsideFences(text: string, clean: (line: string) => string | null): string {
  const out: string[] = [];
  let fence: { ch: string; length: number } | null = null;
  for (const line of text.split('\n')) {
    if (fence) {
      const close = /^\s*(`+|~+)\s*$/.exec(line);
      if (close && close[1][0] === fence.ch && close[1].length >= fence.length) fence = null;
      out.push(line);
      continue;
    }
    const open = FENCE_OPEN.exec(line);
    if (open) {
      fence = { ch: open[1][0], length: open[1].length };
      out.push(line);
      continue;
    }
    const cleaned = clean(line);
    if (cleaned !== null) out.push(cleaned);
  }
  return out.join('\n');
}

const SPAN_HASH = /#'(?=<span)/g;

function looksLikeSpanTail(part: string): boolean {
  const declares =
    /color:\s*#[0-9a-f]{6}/i.test(part) ||
    /font-size:\s*\d{1,2}px/i.test(part) ||
    /data-default-style=|data-default-heading-style=/.test(part);
  return declares && (/^.{0,24}?=["']/s.test(part) || /["']\s*(?:color|font-size)\s*:/i.test(part));
}

/**
 * Drops the tail of a span opening whose start was cut off (the line has no
 * `<span` but begins with what looks like the rest of one), and a last
 * `<span` that lost its ">" together with the rest of the line.
 */
function cutBrokenSpans(line: string): string {
  let text = line;
  if (!text.includes('<span')) {
    const gt = text.indexOf('>');
    const head = gt < 0 ? text : text.slice(0, gt);
    if (looksLikeSpanTail(head)) text = gt < 0 ? '' : text.slice(gt + 1);
  }
  const lastOpen = text.lastIndexOf('<span');
  if (lastOpen >= 0 && !text.slice(lastOpen).includes('>')) text = text.slice(0, lastOpen);
  return text;
}

/** Repairs the span markup of one line and balances its closing tags. */
function repairSpans(line: string): string {
  let text = cutBrokenSpans(line);
  let depth = 0;
  text = text.replace(/<span\b[^>]*>|<\/span\s*>/gi, (tag) => {
    if (tag[1] !== '/') {
      if (!tag.endsWith('/>')) depth++;
      return tag;
    }
    if (depth === 0) return '';
    depth--;
    return tag;
  });
  return text + '</span>'.repeat(depth);
}

// ---------------------------------------------------------------------------
// Plain text

const PARTIAL_MEMO_AT_END = /(^|\s)@(?:m(?:e(?:m(?:o(?:6(?:4(?:\([A-Za-z0-9_-]*)?)?)?)?)?)?)?$/;

// The tokeniser is not part of the first screen's code: it is fetched once
// that screen is drawn (or when a view that needs it opens). Until it is
// there, text without any Markdown syntax (the usual preview or todo line)
// is rendered exactly without it, and other text gets the rough rendering
// below; views render again once it is in (`subscribePlainTextParser`).
let reduced: MarkdownIt | null = null;
let loading: Promise<void> | null = null;
const parserListeners = new Set<() => void>();

/** Whether the exact rendering is available (the tokeniser has loaded). */
export function plainTextParserReady(): boolean {
  return reduced !== null;
}

/** Loads the tokeniser (once); resolves when the exact rendering is available. */
export function loadPlainTextParser(): Promise<void> {
  loading ??= import('./markdownIt').then(
    ({ createMarkdownIt }) => {
      const md = createMarkdownIt();
      md.disable('table');
      reduced = md;
      for (const listener of [...parserListeners]) listener();
    },
    (error: unknown) => {
      // A later call tries again (the connection may come back).
      loading = null;
      throw error;
    },
  );
  return loading;
}

let requested = false;

// Text on the first screen does not fetch the tokeniser before that screen
// is drawn (the rough rendering stands in for it until then).
function requestPlainTextParser(): void {
  if (requested) return;
  requested = true;
  void afterFirstScreen()
    .then(loadPlainTextParser)
    .catch((error: unknown) => {
      requested = false;
      console.warn('loading the Markdown reader failed', error);
    });
}

/** Calls `listener` once the tokeniser has loaded; returns the unsubscribe. */
export function subscribePlainTextParser(listener: () => void): () => void {
  parserListeners.add(listener);
  return () => parserListeners.delete(listener);
}

// Characters with a meaning in the body dialect's inline or block syntax
// (escapes, code, emphasis, strike, underline, links, images, raw markup,
// references, headings, quotes), and line starts that open a list item or
// underline a heading. Text with none of them is one run of plain text.
const SYNTAX_CHARACTER = /[\\`*_~+[\]!<>&#|\0]/;
const SYNTAX_LINE_START = /^[ \t]*(?:[-+*](?:[ \t]|$)|\d{1,9}[.)](?:[ \t]|$)|(?:-+|=+)[ \t]*$)/m;

function withoutSyntax(text: string): boolean {
  return !SYNTAX_CHARACTER.test(text) && !SYNTAX_LINE_START.test(text);
}

const TAG = /<[^>]*>/g;

// Raw inline tags that the body reader turns into marks or breaks.
function inlineTagText(children: Token[]): Map<number, string> {
  const result = new Map<number, string>();
  const { breaks, pairs } = pairInlineTags(children);
  for (const at of breaks) result.set(at, ' ');
  for (const { open, close, tag } of pairs) {
    if ((tag.name === 'span' && textStyleFromSpan(tag)) || MARK_TAGS.has(tag.name)) {
      result.set(open, '');
      result.set(close, '');
    }
  }
  return result;
}

function collectInline(children: Token[], out: string[]): void {
  const tags = inlineTagText(children);
  children.forEach((t, i) => {
    switch (t.type) {
      case 'text':
      case 'text_special':
        out.push(t.content.replace(TAG, ' '));
        break;
      case 'code_inline':
        out.push(t.content);
        break;
      case 'softbreak':
      case 'hardbreak':
        out.push(' ');
        break;
      case 'image':
        out.push(' ', (t.children ?? []).map((c) => c.content).join(''), ' ');
        break;
      case 'html_inline':
        out.push(tags.get(i) ?? ' ');
        break;
      default:
        if (t.content && t.nesting === 0) out.push(t.content.replace(TAG, ' '));
    }
  });
}

function collectText(tokens: Token[]): string {
  const out: string[] = [];
  for (const t of tokens) {
    if (t.type === 'inline') collectInline(t.children ?? [], out);
    else if (t.type === 'fence' || t.type === 'code_block') out.push(' ', t.content, ' ');
    else if (t.type === 'html_block') out.push(' ', isMarkerBlock(t.content) ? '' : t.content.replace(TAG, ' '), ' ');
    else out.push(' ');
  }
  return out.join('').replace(/\s+/g, ' ').trim();
}

function isMarkerBlock(content: string): boolean {
  return markerKind(content.trim()) !== null;
}

function fallbackPlainText(text: string): string {
  return text
    .replace(SPAN_HASH, '')
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, ' $1 ')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(TAG, ' ')
    .replace(/^\s{0,3}#{1,6}\s+/gm, '')
    .replace(/^\s*>+\s?/gm, '')
    .replace(/^\s*(?:[-+*]|\d+[.)])\s+(?:\[[ xX]\]\s+)?/gm, '')
    .replace(/[`*_~]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

/**
 * The plain text of a body, for list previews (with a limit in characters of
 * Markdown) and every display of a todo's text.
 */
export function markdownPlainText(markdown: string, limit?: number): string {
  let text = markdown.replace(/\r\n?/g, '\n');
  let cut = false;
  if (limit !== undefined && limit >= 0) {
    const chars = Array.from(text);
    cut = chars.length > limit;
    text = chars.slice(0, limit).join('');
  }
  // A cut can also end inside a closing tag ("</spa") or a memo tag.
  if (cut) text = text.replace(/<\/?[A-Za-z]*$/, '').replace(PARTIAL_MEMO_AT_END, '$1');
  const cleaned = mapLinesOutsideFences(text, (line) => repairSpans(removeMemoTags(line.replace(SPAN_HASH, ''))));
  if (!reduced) {
    if (withoutSyntax(cleaned)) return cleaned.replace(/\s+/g, ' ').trim();
    requestPlainTextParser();
    return fallbackPlainText(cleaned);
  }
  try {
    return collectText(reduced.parse(cleaned, {}));
  } catch {
    return fallbackPlainText(cleaned);
  }
}

const TABLE_DELIMITER_LINE = /^\s*\|?\s*:?-+:?\s*(?:\|\s*:?-+:?\s*)*\|?\s*$/;
const LIST_PREFIX = /^(\s*)(?:([-+*])|(\d+)[.)])\s+(?:\[([ xX])\]\s+)?/;

function plainTableRow(line: string): string {
  const inner = line.trim().replace(/^\|/, '').replace(/(?<!\\)\|$/, '');
  return inner
    .split(/(?<!\\)\|/)
    .map((cell) => markdownPlainText(cell.replace(/\\\|/g, '|').replace(/<br\s*\/?>/gi, ' ')))
    .join(' | ');
}

/**
 * The plain text of a body line by line, for showing two versions side by
 * side: each line outside fenced code gets the plain-text rendering on its
 * own (list items keep a bullet, number or box, table rows their cells), code
 * lines stay as typed, and marker lines, fences, table rules and lines left
 * empty are dropped.
 */
export function markdownPlainLines(markdown: string): string[] {
  const out: string[] = [];
  let fence: { ch: string; length: number } | null = null;
  for (const line of markdown.replace(/\r\n?/g, '\n').split('\n')) {
    if (fence) {
      const close = /^\s*(`+|~+)\s*$/.exec(line);
      if (close && close[1][0] === fence.ch && close[1].length >= fence.length) fence = null;
      else if (line.trim() !== '') out.push(line);
      continue;
    }
    const open = FENCE_OPEN.exec(line);
    if (open) {
      fence = { ch: open[1][0], length: open[1].length };
      continue;
    }
    if (STYLE_MARKER_LINE.test(line) || GEOMETRY_MARKER_LINE.test(line) || TABLE_DELIMITER_LINE.test(line)) continue;
    // The writer's placeholder for an empty paragraph.
    if (/^\s*(?:&nbsp;|\u00a0)\s*$/.test(line)) continue;
    let text: string;
    if (/^\s*\|/.test(line)) text = plainTableRow(line);
    else {
      const item = LIST_PREFIX.exec(line);
      if (item) {
        const box = item[4] === undefined ? null : item[4] === ' ' ? '☐' : '☑';
        const marker = box ?? (item[3] !== undefined ? `${item[3]}.` : '•');
        const rest = markdownPlainText(line.slice(item[0].length));
        text = `${item[1]}${marker} ${rest}`;
      } else text = markdownPlainText(line);
    }
    if (text.trim() !== '') out.push(text.trimEnd());
  }
  return out;
}

// ---------------------------------------------------------------------------
// Export cleaning


/**
 * The body as export writes it: marker lines removed, span markup and memo
 * tags taken out of every line outside fenced code.
 */
export function exportCleanMarkdown(markdown: string): string {
  return mapLinesOutsideFences(markdown.replace(/\r\n?/g, '\n'), (line) => {
    if (STYLE_MARKER_LINE.test(line) || GEOMETRY_MARKER_LINE.test(line)) return null;
    const text = cutBrokenSpans(line.replace(SPAN_HASH, '')).replace(/<span\b[^>]*>|<\/span\s*>/gi, '');
    return removeMemoTags(text);
  });
}
