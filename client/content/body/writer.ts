// Writer: document tree to Markdown body text. Like prosemirror-markdown's
// serializer, each node kind and each mark kind has one entry in a spec
// object; blocks are written to strings and containers prefix their lines.

import type { Mark, Node as PMNode } from '@tiptap/pm/model';
import { formatGeometryMarker, hasGeometry, type Merge, type TableGeometry } from './geometry';
import { clampIndent, clampTableOffset, normalizeAlign, normalizeRowHeight, type CellAlign } from './schema';
import { normalizeColor, normalizeFontSize } from './textStyle';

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

const LIST_KINDS = new Set(['bulletList', 'orderedList', 'taskList']);

function sameListKind(prev: PMNode | null | undefined, node: PMNode): boolean {
  return !!prev && LIST_KINDS.has(node.type.name) && prev.type.name === node.type.name;
}

function siblingContext(base: WriteContext, prev: PMNode | null | undefined, node: PMNode): WriteContext {
  return sameListKind(prev, node) ? { ...base, afterSameList: true } : base;
}

/** Writes a document (or any block node) as Markdown. */
export function docToMarkdown(doc: PMNode): string {
  if (doc.type.name !== 'doc') return writeBlock(doc, TOP);
  return writeTopLevel(doc);
}

function writeTopLevel(doc: PMNode): string {
  const parts: string[] = [];
  let prevEmpty = false;
  let prev: PMNode | null = null;
  doc.forEach((child) => {
    const empty = isEmptyParagraph(child);
    parts.push(empty && prevEmpty && clampIndent(child.attrs.indent) === 0 ? '&nbsp;' : writeBlock(child, siblingContext(TOP, prev, child)));
    prevEmpty = empty;
    prev = child;
  });
  return parts.join('\n\n');
}

function isEmptyParagraph(node: PMNode): boolean {
  return node.type.name === 'paragraph' && node.childCount === 0;
}

export function writeBlock(node: PMNode, ctx: WriteContext): string {
  const writer = blockWriters[node.type.name];
  if (!writer) throw new Error(`Node type \`${node.type.name}\` has no Markdown form`);
  return writer(node, ctx);
}

function withIndentMarker(node: PMNode, text: string): string {
  const indent = clampIndent(node.attrs.indent);
  return indent > 0 ? `<!-- ml:indent:${indent} -->\n${text}` : text;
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
  item.forEach((child, _offset, index) => {
    if (index === 0 && child.type.name === 'paragraph') {
      // An item whose first line is blank may not be followed by a blank line,
      // so an empty first paragraph with more blocks after it is written "&nbsp;".
      const bare = child.childCount === 0 && clampIndent(child.attrs.indent) === 0 && item.childCount === 1;
      const first = bare ? '' : writeNested(child);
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
    const text = writeNested(child, sameListKind(prev, child));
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
// Tables

interface GridCell {
  node: PMNode | null; // null: a position covered by a merged cell
  header: boolean;
}

interface TableLayout {
  grid: GridCell[][];
  columns: number;
  merges: Merge[];
  /** The first row of the table as written has header cells. */
  headerRow: boolean;
}

function layoutTable(table: PMNode): TableLayout {
  const grid: GridCell[][] = [];
  const merges: Merge[] = [];
  let columns = 0;
  const occupied: boolean[][] = [];
  const firstRow = table.firstChild;
  const headerRow = !!firstRow && someChild(firstRow, (c) => c.type.name === 'tableHeader');
  table.forEach((row, _o, r) => {
    occupied[r] ??= [];
    grid[r] ??= [];
    let col = 0;
    row.forEach((cell) => {
      while (occupied[r][col]) col++;
      const rs = Math.max(1, Number(cell.attrs.rowspan) || 1);
      const cs = Math.max(1, Number(cell.attrs.colspan) || 1);
      if (rs > 1 || cs > 1) merges.push([r, col, rs, cs]);
      for (let i = r; i < r + rs; i++) {
        occupied[i] ??= [];
        grid[i] ??= [];
        for (let j = col; j < col + cs; j++) {
          occupied[i][j] = true;
          grid[i][j] = { node: i === r && j === col ? cell : null, header: false };
        }
      }
      col += cs;
      columns = Math.max(columns, col);
    });
  });
  const rowCount = table.childCount;
  grid.length = rowCount;
  for (let r = 0; r < rowCount; r++) {
    for (let c = 0; c < columns; c++) {
      grid[r][c] ??= { node: null, header: false };
      grid[r][c].header = r === 0 && headerRow;
    }
  }
  return { grid, columns, merges, headerRow };
}

function someChild(node: PMNode, test: (n: PMNode) => boolean): boolean {
  let found = false;
  node.forEach((c) => {
    if (test(c)) found = true;
  });
  return found;
}

const SINGLE_LINE: WriteContext = { nested: true, singleLine: true };

function cellText(cell: PMNode | null): string {
  if (!cell) return '';
  const blocks: string[] = [];
  let prevEmpty = false;
  cell.forEach((child) => {
    const empty = isEmptyParagraph(child);
    blocks.push(empty ? (prevEmpty ? '&nbsp;' : '') : writeBlock(child, SINGLE_LINE));
    prevEmpty = empty;
  });
  return blocks
    .join('\n')
    .replace(/[ \t]*\n[ \t]*/g, '<br>')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/(\\*)\|/g, (m, slashes: string) => (slashes.length % 2 === 1 ? m : `${slashes}\\|`));
}

function tableGeometry(table: PMNode, layout: TableLayout, rowOffset: number): TableGeometry {
  const cw: (number[] | null)[] = [];
  if (rowOffset === 0) {
    table.firstChild?.forEach((cell) => {
      const w = cell.attrs.colwidth;
      cw.push(Array.isArray(w) ? w.map((v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.round(v) : 0)) : null);
    });
  } else {
    // The written table gets an empty header row: one width entry per column.
    for (let c = 0; c < layout.columns; c++) cw.push(columnWidth(table, c));
  }
  const rh: (number | null)[] = [];
  if (rowOffset) rh.push(null);
  table.forEach((row) => rh.push(normalizeRowHeight(row.attrs.minHeight)));
  const m = layout.merges.map(([r, c, rs, cs]): Merge => [r + rowOffset, c, rs, cs]);
  const al: (CellAlign | null)[] = [];
  for (let c = 0; c < layout.columns; c++) al.push(normalizeAlign(layout.grid[0]?.[c]?.node?.attrs.textAlign));
  return { cw, rh, m, al, x: clampTableOffset(table.attrs.offsetX) };
}

function columnWidth(table: PMNode, column: number): number[] | null {
  let col = 0;
  let found: number[] | null = null;
  table.firstChild?.forEach((cell) => {
    const cs = Math.max(1, Number(cell.attrs.colspan) || 1);
    const w = cell.attrs.colwidth;
    if (column >= col && column < col + cs && Array.isArray(w) && typeof w[column - col] === 'number' && w[column - col] > 0) {
      found = [Math.round(w[column - col])];
    }
    col += cs;
  });
  return found;
}

function writeTable(table: PMNode): string {
  const layout = layoutTable(table);
  const { grid, columns, headerRow } = layout;
  const texts = grid.map((row) => row.map((cell) => cellText(cell.node)));
  const headerTexts = headerRow ? texts[0] : Array.from({ length: columns }, () => '');
  const bodyTexts = headerRow ? texts.slice(1) : texts;
  const widths = Array.from({ length: columns }, (_, c) =>
    Math.max(3, headerTexts[c].length, ...bodyTexts.map((row) => row[c].length)),
  );
  const aligns = Array.from({ length: columns }, (_, c) => {
    for (const row of grid) {
      const align = normalizeAlign(row[c]?.node?.attrs.align);
      if (align) return align;
    }
    return null;
  });
  const line = (cells: string[]) => `| ${cells.map((t, c) => t.padEnd(widths[c])).join(' | ')} |`;
  const delimiter = widths.map((w, c) => {
    const a = aligns[c];
    if (a === 'left') return `:${'-'.repeat(w - 1)}`;
    if (a === 'right') return `${'-'.repeat(w - 1)}:`;
    if (a === 'center') return `:${'-'.repeat(w - 2)}:`;
    return '-'.repeat(w);
  });
  const lines = [line(headerTexts), `| ${delimiter.join(' | ')} |`, ...bodyTexts.map(line)];
  const text = `\n${lines.join('\n')}\n`;
  const geometry = tableGeometry(table, layout, headerRow ? 0 : 1);
  return hasGeometry(geometry) ? `${formatGeometryMarker(geometry)}\n\n${text}` : text;
}

// ---------------------------------------------------------------------------
// Spec objects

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
    let prev: PMNode | null = null;
    node.forEach((child) => {
      children.push(prefixLines(writeNested(child, sameListKind(prev, child)), '> ', '> ').replace(/^> $/gm, '>'));
      prev = child;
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
    const text = writeTable(node);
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

const delimiter = (d: string): MarkWriter => ({ open: () => d, close: () => d, expelWhitespace: true });

export const markWriters: Record<string, MarkWriter> = {
  bold: delimiter('**'),
  italic: delimiter('*'),
  strike: delimiter('~~'),
  underline: delimiter('++'),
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

/*
 * Marks are kept as a stack of open delimiters. A node keeps the open marks
 * it shares from the bottom of the stack up, closes the rest, and opens its
 * new marks with the longest-running one outermost, so that a mark spanning
 * several differently formatted pieces is opened once.
 */
export function writeInline(block: PMNode, ctx: WriteContext): string {
  const children: PMNode[] = [];
  block.forEach((child) => children.push(child));
  const markLists = children.map(writtenMarks);
  const blank = (n: PMNode) =>
    n.type.name === 'hardBreak' || (n.isText && !n.marks.some((m) => m.type.name === 'code') && n.text!.trim() === '');
  // The last piece with words that the mark reaches; white space between
  // pieces is written outside closing marks, so it does not count.
  const runEnd = (from: number, mark: Mark) => {
    let end = from;
    for (let k = from + 1; k < children.length && mark.isInSet(markLists[k]); k++) {
      if (!blank(children[k])) end = k;
    }
    return end;
  };

  let out = '';
  const active: Mark[] = [];
  let pendingSpace = '';
  const hardBreak = ctx.singleLine ? '<br>' : '  \n';

  const closeTo = (keep: number) => {
    while (active.length > keep) {
      const mark = active.pop()!;
      out += markWriters[mark.type.name].close(mark);
    }
  };

  children.forEach((child, index) => {
    const isText = child.isText;
    let text = isText ? child.text! : '';
    if (isText && ctx.singleLine) text = text.replace(/\n/g, ' ');
    const isCode = child.marks.some((m) => m.type.name === 'code');
    const whitespaceOnly = isText && !isCode && text.trim() === '';
    let marks = markLists[index];
    if (whitespaceOnly) marks = marks.filter((m) => m.isInSet(active));

    let keep = 0;
    while (keep < active.length && active[keep].isInSet(marks)) keep++;
    closeTo(keep);
    out += pendingSpace;
    pendingSpace = '';

    if (child.type.name === 'hardBreak') {
      out += hardBreak;
      return;
    }
    if (!isText) return;
    if (whitespaceOnly) {
      pendingSpace = text;
      return;
    }

    const opening = marks
      .filter((m) => !m.isInSet(active))
      .map((mark) => ({ mark, end: runEnd(index, mark) }))
      .sort((a, b) => b.end - a.end || MARK_ORDER.indexOf(a.mark.type.name) - MARK_ORDER.indexOf(b.mark.type.name))
      .map((o) => o.mark);
    if (!isCode && opening.some((m) => markWriters[m.type.name].expelWhitespace)) {
      const lead = /^\s*/.exec(text)![0];
      out += lead;
      text = text.slice(lead.length);
    }
    for (const mark of opening) {
      out += markWriters[mark.type.name].open(mark);
      active.push(mark);
    }
    if (isCode) {
      out += codeSpan(text);
      return;
    }
    const trail = /\s*$/.exec(text)![0];
    let body = text.slice(0, text.length - trail.length);
    // Inside a link label, brackets and backslashes would end or change the label.
    if (active.some((m) => m.type.name === 'link')) body = body.replace(/[[\]\\]/g, '\\$&');
    out += body;
    pendingSpace = trail;
  });
  closeTo(0);
  return out + pendingSpace;
}
