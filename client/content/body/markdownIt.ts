// The tokeniser shared by the body reader and the plain-text rendering:
// GitHub-flavoured Markdown (tables, strike-through) with raw markup passed
// through as tokens, plus the body's own inline rules.

import MarkdownItCallable, { type MarkdownIt, type StateCore, type StateInline } from 'markdown-it';

const PLUS = 0x2b;
const AMP = 0x26;

const NAMED_REFERENCES: Record<string, string> = { lt: '<', gt: '>', quot: '"', amp: '&' };
const REFERENCE_RE = /^&(?:#([0-9]{1,7})|#[xX]([0-9a-fA-F]{1,6})|(lt|gt|quot|amp));/;

/** Text that this tokeniser reads as a character reference (for writers that must keep it literal). */
export const CHARACTER_REFERENCE_RE = /&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|lt|gt|quot|amp);/g;

function codePointText(code: number): string {
  const valid = code > 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff);
  return String.fromCodePoint(valid ? code : 0xfffd);
}

/**
 * Character references: only &lt; &gt; &quot; &amp; and numeric ones are
 * decoded. Other named references stay as typed, so that text such as
 * "&copy;" written by the editor reads back unchanged.
 */
function bodyEntity(state: StateInline, silent: boolean): boolean {
  if (state.src.charCodeAt(state.pos) !== AMP) return false;
  const match = REFERENCE_RE.exec(state.src.slice(state.pos, state.posMax));
  if (!match) return false;
  if (!silent) {
    const token = state.push('text_special', '', 0);
    if (match[1] !== undefined) token.content = codePointText(parseInt(match[1], 10));
    else if (match[2] !== undefined) token.content = codePointText(parseInt(match[2], 16));
    else token.content = NAMED_REFERENCES[match[3]];
    token.markup = match[0];
    token.info = 'entity';
  }
  state.pos += match[0].length;
  return true;
}

// `++text++` is underline. Tokenised like strike-through: pairs of "+" become
// delimiters that the shared pairing pass matches.
function underlineTokenize(state: StateInline, silent: boolean): boolean {
  if (silent || state.src.charCodeAt(state.pos) !== PLUS) return false;
  const scanned = state.scanDelims(state.pos, true);
  let len = scanned.length;
  if (len < 2) return false;
  if (len % 2) {
    state.push('text', '', 0).content = '+';
    len--;
  }
  for (let i = 0; i < len; i += 2) {
    state.push('text', '', 0).content = '++';
    state.delimiters.push({
      marker: PLUS,
      length: 0,
      token: state.tokens.length - 1,
      end: -1,
      open: scanned.can_open,
      close: scanned.can_close,
    });
  }
  state.pos += scanned.length;
  return true;
}

function underlinePairs(state: StateInline, delimiters: StateInline['delimiters']): void {
  for (const start of delimiters) {
    if (start.marker !== PLUS || start.end === -1) continue;
    const end = delimiters[start.end];
    const open = state.tokens[start.token];
    open.type = 'ins_open';
    open.tag = 'ins';
    open.nesting = 1;
    open.markup = '++';
    open.content = '';
    const close = state.tokens[end.token];
    close.type = 'ins_close';
    close.tag = 'ins';
    close.nesting = -1;
    close.markup = '++';
    close.content = '';
  }
}

function underlinePostProcess(state: StateInline): boolean {
  underlinePairs(state, state.delimiters);
  for (const meta of state.tokens_meta) {
    if (meta?.delimiters) underlinePairs(state, meta.delimiters);
  }
  return false;
}

const TASK_RE = /^\[([ xX])\](?:[ \t]+|$)/;

/**
 * Task items: a bullet list item whose first paragraph begins with "[ ]" or
 * "[x]" (any case) followed by white space or the end. The box is taken off
 * the text before inline parsing and left on the item as `meta.checked`.
 */
function taskItems(state: StateCore): void {
  const tokens = state.tokens;
  const listKinds: string[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    if (t.type === 'bullet_list_open' || t.type === 'ordered_list_open') listKinds.push(t.type);
    else if (t.type === 'bullet_list_close' || t.type === 'ordered_list_close') listKinds.pop();
    else if (t.type === 'list_item_open' && listKinds[listKinds.length - 1] === 'bullet_list_open') {
      const para = tokens[i + 1];
      const inline = tokens[i + 2];
      if (para?.type !== 'paragraph_open' || inline?.type !== 'inline') continue;
      const match = TASK_RE.exec(inline.content);
      if (!match) continue;
      inline.content = inline.content.slice(match[0].length);
      t.meta = { ...(t.meta ?? {}), checked: match[1] !== ' ' };
    }
  }
}

// A browser's address parser removes every ASCII tab and line break, and C0
// controls and spaces at both ends, before it looks for the scheme. A
// destination such as "java&#9;script:…" (a decoded reference) would pass a
// scheme check made on the text as written and still run as a script link.
const URL_IGNORED_RE = /[\t\n\r]/g;
const URL_EDGE_RE = /^[\u0000-\u0020]+|[\u0000-\u0020]+$/g;

/** A link or image address as a browser will read it (the scheme check runs on this). */
export function normalizeLinkAddress(url: string): string {
  return url.replace(URL_IGNORED_RE, '').replace(URL_EDGE_RE, '');
}

/** A new tokeniser with the body's rules (callers may disable rules on it). */
export function createMarkdownIt(): MarkdownIt {
  const md = new MarkdownItCallable('default', { html: true, breaks: false, linkify: false, typographer: false });
  md.inline.ruler.at('entity', bodyEntity);
  md.inline.ruler.before('emphasis', 'underline', underlineTokenize);
  md.inline.ruler2.before('emphasis', 'underline', underlinePostProcess);
  md.core.ruler.before('inline', 'task_items', taskItems);
  // Addresses are kept as written: the tree holds them and the writer puts
  // them back, so no percent-encoding or host-name recoding here. Only what a
  // browser would drop anyway goes, before the scheme check that follows.
  md.normalizeLink = normalizeLinkAddress;
  md.normalizeLinkText = (url: string) => url;
  return md;
}

let shared: MarkdownIt | null = null;

/** The configured tokeniser (one instance, created on first use). */
export function bodyMarkdownIt(): MarkdownIt {
  shared ??= createMarkdownIt();
  return shared;
}
