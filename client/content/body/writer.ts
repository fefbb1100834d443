// Writer: document tree to Markdown body text. Like prosemirror-markdown's
// serializer, each node kind and each mark kind has one entry in a table
// of writers; blocks are written to strings and containers prefix their lines.

import type { Mark, Node as PMNode } from '@tiptap/pm/model';
import { indentMarker } from './markers';
import { clampIndent, isEmptyParagraph } from './schema';
import { writeTable } from './tableLayout';
import { normalizeColor, normalizeFontSize } from './textStyle';
import { bodyMarkdownIt, CHARACTER_REFERENCE_RE } from './markdownIt';

export interface WriteContext {
  /** Inside a list item, blockquote or table cell rather than at the top. */
  nested: boolean;
  /** Inside a table cell or heading: line breaks are written as `<br>`. */
  singleLine: boolean;
  /**
   * The block directly follows a list of the same kind. Such a list is written
   * with the other marker ("*" or "N)") so that it is not read as a
   * continuation of the list before it.
   */
  afterSameList?: boolean;
}

export type BlockWriter = (node: PMNode, ctx: WriteContext) => string;

const TOP: WriteContext = { nested: false, singleLine: false };
const NESTED: WriteContext = { nested: true, singleLine: false };
/** Inside a table cell: one line. */
const SINGLE_LINE: WriteContext = { nested: true, singleLine: true };

const LIST_KINDS = new Set(['bulletList', 'orderedList', 'taskList']);

/*
 * Two lists of one marker family ("-" for bullet and task lists, "N." for
 * ordered ones) with nothing written between them would be read as one list:
 * blank lines do not end a list. So a list that follows another of its family
 * takes the other marker of the pair ("*", "N)") when it is of the same kind
 * or when only blank lines (an empty block written as nothing) separate them;
 * a task list directly after a bullet list is told apart by its boxes.
 */
function listSequence() {
  let last: { family: string; type: string; alt: boolean } | null = null;
  let blankSince = false;
  return {
    /** Whether `node` is to be written with the other marker. */
    alternate(node: PMNode): boolean {
      if (!LIST_KINDS.has(node.type.name) || !last) return false;
      const family = node.type.name === 'orderedList' ? 'ordered' : 'bullet';
      return last.family === family && (last.type === node.type.name || blankSince) && !last.alt;
    },
    /** Records a block as written. */
    written(node: PMNode, text: string, alt: boolean): void {
      if (LIST_KINDS.has(node.type.name)) {
        last = { family: node.type.name === 'orderedList' ? 'ordered' : 'bullet', type: node.type.name, alt };
        blankSince = false;
      } else if (text === '' && last) {
        blankSince = true;
      } else {
        last = null;
        blankSince = false;
      }
    },
  };
}

/** Writes a document (or any block node) as Markdown. */
export function docToMarkdown(doc: PMNode): string {
  if (doc.type.name !== 'doc') return writeBlock(doc, TOP);
  return writeTopLevel(doc);
}

function writeTopLevel(doc: PMNode): string {
  return writeTopLevelBlocks(doc, writeBlock);
}

/**
 * Writes a document's top-level blocks and joins them: the blank-line rules
 * between blocks and the marker choice for adjacent lists live here, so a
 * caller that caches block texts (the editor) writes exactly what
 * `docToMarkdown` writes. `write` gives one block's text in its context.
 */
export function writeTopLevelBlocks(
  doc: PMNode,
  write: (child: PMNode, ctx: WriteContext, index: number) => string,
): string {
  const parts: string[] = [];
  let prevEmpty = false;
  const lists = listSequence();
  doc.forEach((child, _offset, index) => {
    const empty = isEmptyParagraph(child);
    const alt = lists.alternate(child);
    const text =
      empty && prevEmpty && clampIndent(child.attrs.indent) === 0
        ? '&nbsp;'
        : write(child, alt ? { ...TOP, afterSameList: true } : TOP, index);
    lists.written(child, text, alt);
    parts.push(text);
    prevEmpty = empty;
  });
  return parts.join('\n\n');
}

export function writeBlock(node: PMNode, ctx: WriteContext): string {
  const writer = blockWriters[node.type.name];
  if (!writer) throw new Error(`Node type \`${node.type.name}\` has no Markdown form`);
  return writer(node, ctx);
}

function withIndentMarker(node: PMNode, text: string): string {
  const indent = clampIndent(node.attrs.indent);
  return indent > 0 ? `${indentMarker(indent)}\n${text}` : text;
}

function prefixLines(text: string, first: string, rest: string): string {
  return text
    .split('\n')
    .map((line, i) => (i === 0 ? first + line : line === '' ? '' : rest + line))
    .join('\n');
}

function longestRun(text: string, ch: string): number {
  let longest = 0;
  let run = 0;
  for (const c of text) {
    run = c === ch ? run + 1 : 0;
    longest = Math.max(longest, run);
  }
  return longest;
}

// ---------------------------------------------------------------------------
// Lists

function writeItemBody(item: PMNode, firstLine: string, width: number): string {
  const pad = ' '.repeat(width);
  const parts: string[] = [];
  const lists = listSequence();
  item.forEach((child, _offset, index) => {
    if (index === 0 && child.type.name === 'paragraph') {
      // An item whose first line is blank may not be followed by a blank line,
      // so an empty first paragraph with more blocks after it is written "&nbsp;".
      const bare = child.childCount === 0 && clampIndent(child.attrs.indent) === 0 && item.childCount === 1;
      const first = bare ? '' : writeNested(child);
      lists.written(child, first, false);
      parts.push(prefixLines(first, firstLine, pad));
      return;
    }
    const prev = item.child(index - 1);
    // A blank line keeps a paragraph, a rule or a list not starting at 1 from
    // being read as a continuation of the text above it.
    const blank =
      child.type.name === 'paragraph' ||
      (prev.type.name === 'paragraph' &&
        (child.type.name === 'horizontalRule' ||
          (child.type.name === 'orderedList' && child.attrs.start !== 1) ||
          // an empty first item cannot interrupt a paragraph either
          (LIST_KINDS.has(child.type.name) && child.firstChild?.firstChild?.childCount === 0)));
    const alt = lists.alternate(child);
    const text = writeNested(child, alt);
    lists.written(child, text, alt);
    parts.push((blank ? '\n' : '') + prefixLines(text, pad, pad));
  });
  if (item.firstChild?.type.name !== 'paragraph') parts.unshift(firstLine.trimEnd());
  return parts.join('\n');
}

// Empty paragraphs inside containers are written "&nbsp;", so they are kept.
function writeNested(node: PMNode, afterSameList = false): string {
  if (isEmptyParagraph(node)) return withIndentMarker(node, '&nbsp;');
  return writeBlock(node, afterSameList ? { ...NESTED, afterSameList } : NESTED);
}

function writeBulletLike(node: PMNode, ctx: WriteContext, marker: (item: PMNode) => string): string {
  const bullet = ctx.afterSameList ? '*' : '-';
  const items: string[] = [];
  node.forEach((item) => items.push(writeItemBody(item, bullet + marker(item).slice(1), 2)));
  return withIndentMarker(node, items.join('\n'));
}

// ---------------------------------------------------------------------------
// Writer tables

// Backslashes are doubled because the reader takes "\\x" as an escape.
function destination(url: string): string {
  const escaped = url.replace(/\\/g, '\\\\');
  const balanced = (url.match(/\(/g)?.length ?? 0) === (url.match(/\)/g)?.length ?? 0);
  return /[\s<>]/.test(url) || !balanced ? `<${escaped.replace(/[<>]/g, (c) => encodeURIComponent(c))}>` : escaped;
}

function titlePart(title: unknown): string {
  return typeof title === 'string' && title !== '' ? ` "${title.replace(/(["\\])/g, '\\$1')}"` : '';
}

// Text that would read as a link reference definition ("[x]: /url") would
// vanish from the body; its bracket is escaped so it stays text.
// Any line counts: a soft break followed by block syntax starts a new block.
const DEFINITION_LIKE = /^( {0,3})\[((?:[^\]\\\n]|\\.)+)\]:/gm;

function escapeDefinition(text: string): string {
  return text.replace(DEFINITION_LIKE, (_m, sp: string, label: string) => `${sp}\\[${label}]:`);
}

export const blockWriters: Record<string, BlockWriter> = {
  // An indented empty paragraph is written "&nbsp;": a marker above nothing
  // would hand its indent to the next block instead.
  paragraph: (node, ctx) =>
    withIndentMarker(node, node.childCount === 0 && clampIndent(node.attrs.indent) > 0 ? '&nbsp;' : escapeDefinition(writeInline(node, ctx))),
  heading: (node) => {
    const text = writeInline(node, SINGLE_LINE);
    if (!text) return '';
    return withIndentMarker(node, `${'#'.repeat(Math.min(6, Math.max(1, Number(node.attrs.level) || 1)))} ${text}`);
  },
  bulletList: (node, ctx) => writeBulletLike(node, ctx, () => '- '),
  taskList: (node, ctx) => writeBulletLike(node, ctx, (item) => (item.attrs.checked ? '- [x] ' : '- [ ] ')),
  orderedList: (node, ctx) => {
    const start = Number.isInteger(node.attrs.start) && node.attrs.start >= 0 ? (node.attrs.start as number) : 1;
    const delimiter = ctx.afterSameList ? ')' : '.';
    const items: string[] = [];
    node.forEach((item, _o, index) => {
      const prefix = `${start + index}${delimiter} `;
      items.push(writeItemBody(item, prefix, Math.max(2, prefix.length)));
    });
    return withIndentMarker(node, items.join('\n'));
  },
  blockquote: (node) => {
    const children: string[] = [];
    const lists = listSequence();
    node.forEach((child) => {
      const alt = lists.alternate(child);
      const text = writeNested(child, alt);
      lists.written(child, text, alt);
      children.push(prefixLines(text, '> ', '> ').replace(/^> $/gm, '>'));
    });
    return children.map((c) => c.split('\n').map((l) => (l === '' ? '>' : l)).join('\n')).join('\n>\n');
  },
  codeBlock: (node) => {
    const text = node.textContent;
    const language = typeof node.attrs.language === 'string' ? node.attrs.language : '';
    const ch = language.includes('`') ? '~' : '`';
    let fenceLength = 3;
    for (const m of text.matchAll(ch === '`' ? /^ {0,3}(`{3,})/gm : /^ {0,3}(~{3,})/gm)) {
      fenceLength = Math.max(fenceLength, m[1].length + 1);
    }
    const fence = ch.repeat(fenceLength);
    return `${fence}${language}\n${text}\n${fence}`;
  },
  horizontalRule: () => '---',
  image: (node) => {
    const alt = String(node.attrs.alt ?? '').replace(/([[\]\\])/g, '\\$1');
    return `![${alt}](${destination(String(node.attrs.src ?? ''))}${titlePart(node.attrs.title)})`;
  },
  table: (node, ctx) => {
    const text = writeTable(node, (block) => writeBlock(block, SINGLE_LINE));
    return ctx.nested ? text.replace(/\n$/, '') : text;
  },
};

// ---------------------------------------------------------------------------
// Inline content

interface MarkWriter {
  open: (mark: Mark) => string;
  close: (mark: Mark) => string;
  /** Delimiter runs that may not touch white space on their inner side. */
  expelWhitespace: boolean;
  /**
   * The raw tag written instead of the delimiters where they would not be read
   * as opening and closing (next to punctuation on both sides, for instance
   * "**" between a `<br>` and a `<span>`, or after "。" before a letter).
   */
  tag?: string;
}

function spanOpen(mark: Mark): string {
  const color = normalizeColor(mark.attrs.color);
  const size = normalizeFontSize(mark.attrs.fontSize);
  const style = [color && `color: ${color}`, size && `font-size: ${size}px`].filter(Boolean).join('; ');
  let flags = '';
  if (mark.attrs.defaultStyle) flags += ' data-default-style="true"';
  if (mark.attrs.defaultHeadingStyle) flags += ' data-default-heading-style="true"';
  if (mark.attrs.explicitFontSize) flags += ' data-explicit-font-size="true"';
  return `<span style="${style}"${flags}>`;
}

const delimiter = (d: string, tag: string): MarkWriter => ({ open: () => d, close: () => d, expelWhitespace: true, tag });

export const markWriters: Record<string, MarkWriter> = {
  bold: delimiter('**', 'strong'),
  italic: delimiter('*', 'em'),
  strike: delimiter('~~', 's'),
  underline: delimiter('++', 'u'),
  textColor: { open: spanOpen, close: () => '</span>', expelWhitespace: false },
  link: {
    open: () => '[',
    close: (mark) => `](${destination(String(mark.attrs.href ?? ''))}${titlePart(mark.attrs.title)})`,
    expelWhitespace: false,
  },
  // Code is written with its text (see codeSpan) and is always innermost.
  code: { open: () => '', close: () => '', expelWhitespace: false },
};

// Nesting order when marks open together and run equally long: outermost first.
const MARK_ORDER = ['bold', 'italic', 'strike', 'underline', 'textColor', 'link', 'code'];

function writtenMarks(node: PMNode): Mark[] {
  return node.marks
    .filter((m) => markWriters[m.type.name] && m.type.name !== 'code')
    .filter((m) => m.type.name !== 'textColor' || normalizeColor(m.attrs.color) || normalizeFontSize(m.attrs.fontSize))
    .sort((a, b) => MARK_ORDER.indexOf(a.type.name) - MARK_ORDER.indexOf(b.type.name));
}

export function codeSpan(text: string): string {
  const ticks = '`'.repeat(longestRun(text, '`') + 1);
  // A space on each side when the text touches a backtick, or when it both
  // begins and ends with a space (the reader strips one from each side).
  const pad = /^`|`$/.test(text) || (/^ .*[^ ].* $/s.test(text) && text.length > 1) ? ' ' : '';
  return `${ticks}${pad}${text}${pad}${ticks}`;
}

/** One run of written text: words between two gaps, or a code span. */
interface InlineAtom {
  text: string;
  code: boolean;
  /** Written marks, in MARK_ORDER. */
  marks: Mark[];
  /** White space and hard breaks written before the atom. */
  gap: string;
  /** The marks every piece of that gap carries; null when there is no gap. */
  gapMarks: readonly Mark[] | null;
}

const isCodeMark = (m: Mark) => m.type.name === 'code';

function inlineAtoms(block: PMNode, ctx: WriteContext): { atoms: InlineAtom[]; trailing: string } {
  const hardBreak = ctx.singleLine ? '<br>' : '  \n';
  const atoms: InlineAtom[] = [];
  let gap = '';
  let gapMarks: readonly Mark[] | null = null;
  const addGap = (text: string, marks: readonly Mark[]) => {
    gap += text;
    gapMarks = gapMarks === null ? marks : gapMarks.filter((m) => m.isInSet(marks));
  };
  block.forEach((child) => {
    if (child.type.name === 'hardBreak') {
      addGap(hardBreak, child.marks);
      return;
    }
    if (!child.isText) return;
    let text = child.text!;
    if (ctx.singleLine) text = text.replace(/\n/g, ' ');
    const code = child.marks.some(isCodeMark);
    let trail = '';
    if (!code) {
      const body = text.trim();
      if (body === '') {
        addGap(text, child.marks);
        return;
      }
      const lead = text.length - text.trimStart().length;
      if (lead) addGap(text.slice(0, lead), child.marks);
      trail = text.slice(lead + body.length);
      text = body;
    }
    atoms.push({ text, code, marks: writtenMarks(child), gap, gapMarks });
    gap = '';
    gapMarks = null;
    if (trail) addGap(trail, child.marks);
  });
  return { atoms, trailing: gap };
}

/*
 * Marks are kept as a stack of open delimiters, so that what is written always
 * nests (emphasis may not cross a link's brackets, and "*" and "**" may not
 * overlap). The content is cut into atoms (text without white space at its
 * ends, or a code span) separated by gaps (white space and hard breaks). White
 * space is always written outside the marks that close or open next to it, as
 * emphasis delimiters must touch words.
 *
 * At each gap, the marks that continue past it (on the atoms on both sides and
 * on every piece of the gap) are kept from the bottom of the stack up; the
 * others are closed, and a continuing mark above a closing one is closed and
 * opened again after the gap. New marks open with the one reaching furthest
 * over the following atoms and gaps outermost, ties in MARK_ORDER. A mark
 * opened inside another closes with it at the latest, so its reach is capped
 * there: reading the written text gives each gap exactly the marks left open
 * across it, so the capped reaches, and with them every choice, come out the
 * same on the next write. Without the cap, a strike running on past the end
 * of a link would be written inside an italic on one save and around it on
 * the next.
 */
export function writeInline(block: PMNode, ctx: WriteContext): string {
  const { atoms, trailing } = inlineAtoms(block, ctx);
  const n = atoms.length;
  // reach[i][k]: the last atom from i on that atom i's k-th mark covers
  // together with every gap between.
  const reach: number[][] = new Array(n);
  for (let i = n - 1; i >= 0; i--) {
    const next = atoms[i + 1];
    reach[i] = atoms[i].marks.map((mark) => {
      if (!next || (next.gapMarks !== null && !mark.isInSet(next.gapMarks))) return i;
      const k = next.marks.findIndex((m) => m.eq(mark));
      return k < 0 ? i : reach[i + 1][k];
    });
  }

  const parts: string[] = [];
  // Emphasis delimiters written, as [part index of the opening, of the closing].
  const delimiters: [number, number][] = [];
  // Open marks, outermost first, with the last atom each stays open for.
  const stack: { mark: Mark; at: number; end: number }[] = [];
  const close = () => {
    const { mark, at } = stack.pop()!;
    const writer = markWriters[mark.type.name];
    parts.push(writer.close(mark));
    if (writer.tag) delimiters.push([at, parts.length - 1]);
  };
  const isOpen = (mark: Mark) => stack.some((s) => s.mark.eq(mark));
  for (let i = 0; i < n; i++) {
    const atom = atoms[i];
    const { marks, gapMarks } = atom;
    let keep = 0;
    while (keep < stack.length && stack[keep].mark.isInSet(marks) && (gapMarks === null || stack[keep].mark.isInSet(gapMarks))) keep++;
    while (stack.length > keep) close();
    if (atom.gap) parts.push(atom.gap);
    if (stack.length < marks.length) {
      // A mark opened now closes at the latest with the innermost kept one.
      const cap = stack.length ? stack[stack.length - 1].end : n;
      const opening: { mark: Mark; end: number; order: number }[] = [];
      marks.forEach((mark, k) => {
        if (!isOpen(mark)) opening.push({ mark, end: Math.min(reach[i][k], cap), order: k });
      });
      // marks are in MARK_ORDER already, so `order` breaks ties the same way
      opening.sort((a, b) => b.end - a.end || a.order - b.order);
      for (const { mark, end } of opening) {
        parts.push(markWriters[mark.type.name].open(mark));
        stack.push({ mark, at: parts.length - 1, end });
      }
    }
    if (atom.code) parts.push(codeSpan(atom.text));
    // Inside a link label, brackets and backslashes would end or change the
    // label, and a typed "&#65;" (an attachment's file name may hold one)
    // would read back decoded: escaped, the label reads back as it was read.
    else parts.push(stack.some((s) => s.mark.type.name === 'link') ? linkLabelText(atom.text) : atom.text);
  }
  while (stack.length) close();
  if (delimiters.length) useTagsWhereNeeded(parts, delimiters);
  return parts.join('') + trailing;
}

function linkLabelText(text: string): string {
  return text.replace(/[[\]\\]/g, '\\$&').replace(CHARACTER_REFERENCE_RE, '\\$&');
}

// ---------------------------------------------------------------------------
// Delimiter runs

const { isWhiteSpace, isPunctCharCode, isMdAsciiPunct } = bodyMarkdownIt().utils;

const SPACE = 0x20;

interface Flanking {
  left: boolean;
  right: boolean;
}

// Left- and right-flanking as the tokeniser decides them from the characters around a run.
function flanking(last: number, next: number): Flanking {
  const lastPunct = isMdAsciiPunct(last) || isPunctCharCode(last);
  const nextPunct = isMdAsciiPunct(next) || isPunctCharCode(next);
  const lastSpace = isWhiteSpace(last);
  const nextSpace = isWhiteSpace(next);
  return {
    left: !nextSpace && (!nextPunct || lastSpace || lastPunct),
    right: !lastSpace && (!lastPunct || nextSpace || nextPunct),
  };
}

// The tokeniser's "multiple of 3" rule: such a pair of runs is not matched
// when either of them could both open and close.
const oddMatch = (a: number, b: number) => (a + b) % 3 === 0 && !(a % 3 === 0 && b % 3 === 0);

/*
 * A delimiter run opens only when it is left-flanking and closes only when it
 * is right-flanking. A run that is both (between two letters, or punctuation
 * on each side as between "<br>" and "<span …>") first tries to close: "~~"
 * and "++" then find nothing of their kind open (one strike and one underline
 * at a time), but "*" may close an earlier "*" or "**" of the other mark, or
 * fail to pair with its own under the multiple-of-3 rule. Each pair of
 * delimiters with an end that would not be read as written is written as raw
 * tags (`<strong>`, `<em>`, `<s>`, `<u>`) instead, which the reader takes
 * whatever surrounds them.
 */
function useTagsWhereNeeded(parts: string[], pairs: [number, number][]): void {
  const role = new Map<number, 'open' | 'close'>();
  const partner = new Map<number, number>();
  for (const [open, close] of pairs) {
    role.set(open, 'open');
    role.set(close, 'close');
    partner.set(open, close);
    partner.set(close, open);
  }
  const prevIndex = (p: number) => {
    let k = p - 1;
    while (k >= 0 && parts[k] === '') k--;
    return k;
  };
  const nextIndex = (p: number) => {
    let k = p + 1;
    while (k < parts.length && parts[k] === '') k++;
    return k;
  };
  // Delimiter parts next to each other with the same character form one run.
  const sameRun = (k: number, ch: string) => k >= 0 && k < parts.length && role.has(k) && parts[k][0] === ch;
  const run = (p: number) => {
    const ch = parts[p][0];
    let a = p;
    let b = p;
    for (let k = prevIndex(a); sameRun(k, ch); k = prevIndex(k)) a = k;
    for (let k = nextIndex(b); sameRun(k, ch); k = nextIndex(k)) b = k;
    let length = 0;
    let mixed = false;
    for (let k = a; k <= b; k = nextIndex(k)) {
      length += parts[k].length;
      if (role.get(k) !== role.get(p)) mixed = true;
    }
    const before = prevIndex(a);
    const after = nextIndex(b);
    const last = before < 0 ? SPACE : lastCodePoint(parts[before]);
    const next = after >= parts.length ? SPACE : parts[after].codePointAt(0)!;
    return { length, mixed, ...flanking(last, next) };
  };
  const plain = (open: number, close: number): boolean => {
    const o = run(open);
    const c = run(close);
    if (o.mixed || c.mixed || !o.left || !c.right) return false;
    if (parts[open][0] !== '*') return true;
    if (o.right || c.left) {
      if (oddMatch(o.length, c.length)) return false;
    }
    if (o.right) {
      // it would close any other "*" or "**" still open before it
      for (const [p, q] of role) {
        if (q === 'open' && p < open && partner.get(p)! > open && parts[p][0] === '*' && !oddMatch(run(p).length, o.length)) return false;
      }
    }
    return true;
  };
  for (let changed = true; changed; ) {
    changed = false;
    for (const [open, close] of pairs) {
      if (!role.has(open) || plain(open, close)) continue;
      const tag = TAG_OF[parts[open]];
      parts[open] = `<${tag}>`;
      parts[close] = `</${tag}>`;
      role.delete(open);
      role.delete(close);
      changed = true;
    }
  }
}

function lastCodePoint(text: string): number {
  const i = text.length - 1;
  const c = text.charCodeAt(i);
  return c >= 0xdc00 && c <= 0xdfff && i > 0 ? text.codePointAt(i - 1)! : c;
}

const TAG_OF: Record<string, string> = Object.fromEntries(
  Object.values(markWriters)
    .filter((w) => w.tag)
    .map((w) => [w.open(null as unknown as Mark), w.tag!]),
);
