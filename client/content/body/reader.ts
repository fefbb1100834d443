// Reader: Markdown body text to the document tree.

import type { Token } from 'markdown-it';
import type { Mark, Node as PMNode, Schema } from '@tiptap/pm/model';
import { bodyMarkdownIt } from './markdownIt';
import { applyGeometry, readGeometryMarker, type TableGeometry } from './geometry';
import { INDENT_PREFIX, MARKER_END, markerKind } from './markers';
import { MARK_TAGS, pairInlineTags, textStyleFromSpan } from './htmlTag';
import { bodySchema, normalizeAlign } from './schema';

interface ReadState {
  schema: Schema;
  heldIndent: number | null;
  heldGeometry: TableGeometry | null;
}

/** Reads a body into a document of the given schema (the body schema by default). */
export function markdownToDoc(markdown: string, schema: Schema = bodySchema()): PMNode {
  const src = markdown.replace(/\r\n?/g, '\n');
  const tokens = bodyMarkdownIt().parse(src, {});
  const state: ReadState = { schema, heldIndent: null, heldGeometry: null };
  const blocks = readTopLevel(tokens, src, state);
  const last = blocks[blocks.length - 1];
  if (!last || last.type.name !== 'paragraph') blocks.push(schema.nodes.paragraph.create());
  return schema.nodes.doc.create(null, blocks);
}

/** The document as TipTap JSON content. */
export function markdownToJSON(markdown: string): Record<string, unknown> {
  return markdownToDoc(markdown).toJSON() as Record<string, unknown>;
}

// ---------------------------------------------------------------------------
// Blocks

type Marker = { kind: 'indent'; value: number | null; rest: string } | { kind: 'geometry'; value: TableGeometry | null; rest: string };

// A marker fills its whole html block: the block ends at the line holding "-->".
function readMarker(content: string): Marker | null {
  const text = content.replace(/^[ \t]+/, '');
  const prefix = markerKind(text);
  if (!prefix) return null;
  const end = text.indexOf(MARKER_END);
  if (end < 0) return null;
  const close = end + MARKER_END.length;
  const rest = text.slice(close).replace(/^\n/, '').replace(/\n$/, '');
  if (prefix === 'geometry') return { kind: 'geometry', value: readGeometryMarker(text.slice(0, close)), rest };
  const raw = text.slice(INDENT_PREFIX.length, end).trim();
  const n = /^\d+$/.test(raw) ? Number(raw) : NaN;
  return { kind: 'indent', value: n >= 1 && n <= 8 ? n : null, rest };
}

// Index of the token closing the block opened at `i`.
function closingIndex(tokens: Token[], i: number): number {
  if (tokens[i].nesting !== 1) return i;
  let depth = 0;
  for (let j = i; j < tokens.length; j++) {
    depth += tokens[j].nesting;
    if (depth === 0) return j;
  }
  return tokens.length - 1;
}

function lastContentLine(lines: string[], start: number, end: number): number {
  let e = Math.min(end, lines.length);
  while (e > start && lines[e - 1].trim() === '') e--;
  return e;
}

/*
 * The writer joins top-level blocks with one blank line and writes the first
 * empty paragraph of a run as nothing, which leaves two more blank lines. The
 * reader counts them back: each extra pair of blank lines between top-level
 * blocks (and each pair before the first or after the last) is one empty
 * paragraph. Without this, every save of a body would lose one empty
 * paragraph of each run.
 */
function readTopLevel(tokens: Token[], src: string, state: ReadState): PMNode[] {
  const lines = src.split('\n');
  const out: PMNode[] = [];
  const empty = () => state.schema.nodes.paragraph.create();
  let prevEnd: number | null = null;
  let unitStart: number | null = null;
  for (let i = 0; i < tokens.length; i++) {
    const t = tokens[i];
    const close = closingIndex(tokens, i);
    const map = t.map ?? [0, 0];
    unitStart ??= map[0];
    const nodes = readBlock(tokens, i, close, state);
    const marker = t.type === 'html_block' && readMarker(t.content);
    if (marker && nodes.length === 0) {
      i = close;
      continue;
    }
    const gap = prevEnd === null ? unitStart : unitStart - prevEnd;
    const blanks = prevEnd === null ? Math.floor(gap / 2) : Math.floor((gap - 1) / 2);
    for (let k = 0; k < blanks; k++) out.push(empty());
    out.push(...nodes);
    prevEnd = lastContentLine(lines, map[0], map[1]);
    unitStart = null;
    i = close;
  }
  const trailing = lines.length - (prevEnd ?? 0);
  const blanks = prevEnd === null ? Math.floor((lines.length - 1) / 2) : Math.floor(trailing / 2);
  for (let k = 0; k < blanks; k++) out.push(empty());
  return out;
}

// Reads the blocks of tokens[from, to).
function readBlocks(tokens: Token[], from: number, to: number, state: ReadState): PMNode[] {
  const out: PMNode[] = [];
  for (let i = from; i < to; i++) {
    const close = closingIndex(tokens, i);
    out.push(...readBlock(tokens, i, close, state));
    i = close;
  }
  return out;
}

function takeIndent(state: ReadState): number {
  const indent = state.heldIndent ?? 0;
  state.heldIndent = null;
  return indent;
}

function readBlock(tokens: Token[], i: number, close: number, state: ReadState): PMNode[] {
  const { schema } = state;
  const t = tokens[i];
  switch (t.type) {
    case 'paragraph_open':
      return readParagraph(tokens[i + 1], state);
    case 'heading_open': {
      const level = Number(t.tag.slice(1));
      const indent = takeIndent(state);
      return splitAtImages(readInline(tokens[i + 1].children ?? [], schema), schema, (content) =>
        schema.nodes.heading.create({ level, indent }, content),
      );
    }
    case 'blockquote_open': {
      const children = readBlocks(tokens, i + 1, close, state);
      return [schema.nodes.blockquote.create(null, children.length ? children : [schema.nodes.paragraph.create()])];
    }
    case 'bullet_list_open':
    case 'ordered_list_open':
      return readList(tokens, i, close, state);
    case 'fence':
    case 'code_block': {
      const text = t.content.endsWith('\n') ? t.content.slice(0, -1) : t.content;
      const language = t.type === 'fence' ? t.info.trim() || null : null;
      return [schema.nodes.codeBlock.create({ language }, text ? schema.text(text) : null)];
    }
    case 'hr':
      return [schema.nodes.horizontalRule.create()];
    case 'html_block': {
      const marker = readMarker(t.content);
      if (marker) {
        if (marker.kind === 'indent') state.heldIndent = marker.value;
        else state.heldGeometry = marker.value;
        return marker.rest.trim() ? [literalParagraph(marker.rest, state)] : [];
      }
      return [literalParagraph(t.content.replace(/\n+$/, ''), state)];
    }
    case 'table_open':
      return [readTable(tokens, i, close, state)];
    default:
      return [];
  }
}

// Raw markup the body does not know is kept as text.
function literalParagraph(text: string, state: ReadState): PMNode {
  const indent = takeIndent(state);
  return state.schema.nodes.paragraph.create({ indent }, text ? state.schema.text(text) : null);
}

const NBSP_PARAGRAPH = /^(?:&nbsp;|\u00a0)$/;

function readParagraph(inline: Token, state: ReadState): PMNode[] {
  const { schema } = state;
  const indent = takeIndent(state);
  const trimmed = inline.content.trim();
  if (trimmed === '' || NBSP_PARAGRAPH.test(trimmed)) {
    return [schema.nodes.paragraph.create({ indent })];
  }
  const content = readInline(inline.children ?? [], schema);
  return splitAtImages(content, schema, (c) => schema.nodes.paragraph.create({ indent }, c));
}

/**
 * Images are blocks: a text block holding images is split around them. Hard
 * breaks and white space next to a split are dropped, and pieces left empty
 * disappear, so a paragraph of only an image reads as the image block.
 */
function splitAtImages(content: InlinePiece[], schema: Schema, make: (c: PMNode[]) => PMNode): PMNode[] {
  if (!content.some(isImagePiece)) return [make(content as PMNode[])];
  const out: PMNode[] = [];
  let run: PMNode[] = [];
  const flush = () => {
    const trimmed = trimRun(run, schema);
    if (trimmed.length) out.push(make(trimmed));
    run = [];
  };
  for (const piece of content) {
    if (isImagePiece(piece)) {
      flush();
      out.push(schema.nodes.image.create(piece.image));
    } else {
      run.push(piece);
    }
  }
  flush();
  return out;
}

function trimRun(run: PMNode[], schema: Schema): PMNode[] {
  const nodes = [...run];
  const edge = (n: PMNode | undefined) => n && (n.type.name === 'hardBreak' || (n.isText && n.text!.trim() === ''));
  while (edge(nodes[0])) nodes.shift();
  while (edge(nodes[nodes.length - 1])) nodes.pop();
  if (nodes.length && nodes[0].isText) {
    const text = nodes[0].text!.replace(/^\s+/, '');
    nodes[0] = schema.text(text, nodes[0].marks);
  }
  const lastIndex = nodes.length - 1;
  if (nodes.length && nodes[lastIndex].isText) {
    const text = nodes[lastIndex].text!.replace(/\s+$/, '');
    nodes[lastIndex] = schema.text(text, nodes[lastIndex].marks);
  }
  return nodes;
}

function readList(tokens: Token[], i: number, close: number, state: ReadState): PMNode[] {
  const { schema } = state;
  const open = tokens[i];
  const ordered = open.type === 'ordered_list_open';
  const indent = takeIndent(state);
  const items: { task: boolean; checked: boolean; children: PMNode[] }[] = [];
  for (let j = i + 1; j < close; j++) {
    const itemClose = closingIndex(tokens, j);
    const meta = tokens[j].meta as { checked?: boolean } | null;
    const children = readBlocks(tokens, j + 1, itemClose, state);
    if (children[0]?.type.name !== 'paragraph') children.unshift(schema.nodes.paragraph.create());
    items.push({ task: !ordered && meta?.checked !== undefined, checked: meta?.checked === true, children });
    j = itemClose;
  }
  if (ordered) {
    const start = Number(open.attrGet('start') ?? 1);
    return [
      schema.nodes.orderedList.create(
        { start: Number.isFinite(start) ? start : 1, indent },
        items.map((it) => schema.nodes.listItem.create(null, it.children)),
      ),
    ];
  }
  // A bullet list mixing task items and plain items becomes one list per run.
  const lists: PMNode[] = [];
  let k = 0;
  while (k < items.length) {
    const task = items[k].task;
    const run: PMNode[] = [];
    while (k < items.length && items[k].task === task) {
      const it = items[k++];
      run.push(
        task
          ? schema.nodes.taskItem.create({ checked: it.checked }, it.children)
          : schema.nodes.listItem.create(null, it.children),
      );
    }
    const type = task ? schema.nodes.taskList : schema.nodes.bulletList;
    lists.push(type.create({ indent: lists.length === 0 ? indent : 0 }, run));
  }
  return lists;
}

function readTable(tokens: Token[], i: number, close: number, state: ReadState): PMNode {
  const { schema } = state;
  const rows: PMNode[] = [];
  let cells: PMNode[] = [];
  for (let j = i + 1; j < close; j++) {
    const t = tokens[j];
    if (t.type === 'tr_open') cells = [];
    else if (t.type === 'tr_close') rows.push(schema.nodes.tableRow.create(null, cells));
    else if (t.type === 'th_open' || t.type === 'td_open') {
      const style = String(t.attrGet('style') ?? '');
      const align = normalizeAlign(/text-align:\s*(\w+)/.exec(style)?.[1]);
      const inline = tokens[j + 1];
      const content = inline?.type === 'inline' ? readInline(inline.children ?? [], schema) : [];
      let blocks = splitAtImages(content, schema, (c) => schema.nodes.paragraph.create(null, c));
      if (blocks.length === 0) blocks = [schema.nodes.paragraph.create()];
      const type = t.type === 'th_open' ? schema.nodes.tableHeader : schema.nodes.tableCell;
      cells.push(type.create({ align }, blocks));
    }
  }
  const table = schema.nodes.table.create(null, rows);
  const geometry = state.heldGeometry;
  state.heldGeometry = null;
  return geometry ? applyGeometry(table, geometry, schema) : table;
}

// ---------------------------------------------------------------------------
// Inline content

interface ImagePiece {
  image: { src: string; alt: string | null; title: string | null };
}
type InlinePiece = PMNode | ImagePiece;

function isImagePiece(p: InlinePiece): p is ImagePiece {
  return (p as ImagePiece).image !== undefined;
}

type HtmlRole = { kind: 'open'; mark: Mark; pair: number } | { kind: 'close'; pair: number } | { kind: 'break' } | { kind: 'text' };

/*
 * Raw inline tags are paired before the walk. Only known tags with a partner
 * become marks; a span also needs a valid colour or size. Everything else is
 * literal text.
 */
function classifyHtml(children: Token[], schema: Schema): Map<number, HtmlRole> {
  const roles = new Map<number, HtmlRole>();
  const { breaks, pairs } = pairInlineTags(children);
  for (const at of breaks) roles.set(at, { kind: 'break' });
  for (const { open, close, tag } of pairs) {
    let mark: Mark | null = null;
    if (tag.name === 'span') {
      const attrs = textStyleFromSpan(tag);
      if (attrs) mark = schema.marks.textColor.create(attrs);
    } else if (MARK_TAGS.has(tag.name)) {
      mark = schema.marks[MARK_TAGS.get(tag.name)!].create();
    }
    if (mark) {
      roles.set(open, { kind: 'open', mark, pair: close });
      roles.set(close, { kind: 'close', pair: open });
    }
  }
  return roles;
}

const TOKEN_MARKS: Record<string, string> = {
  strong_open: 'bold',
  em_open: 'italic',
  s_open: 'strike',
  ins_open: 'underline',
};

function readInline(children: Token[], schema: Schema): InlinePiece[] {
  const roles = classifyHtml(children, schema);
  // Active marks in the order they were opened; a later textColor replaces an
  // earlier one for the text inside it.
  const active: { key: string; mark: Mark }[] = [];
  const out: InlinePiece[] = [];
  const marks = () => active.reduce<readonly Mark[]>((set, a) => a.mark.addToSet(set), []);
  const removeLast = (key: string) => {
    for (let k = active.length - 1; k >= 0; k--) {
      if (active[k].key === key) {
        active.splice(k, 1);
        return;
      }
    }
  };
  const text = (content: string, extra?: Mark) => {
    if (!content) return;
    const set = extra ? extra.addToSet(marks()) : marks();
    out.push(schema.text(content, set));
  };

  children.forEach((t, i) => {
    switch (t.type) {
      case 'text':
      case 'text_special':
        text(t.content);
        break;
      case 'softbreak':
        text('\n');
        break;
      case 'hardbreak':
        out.push(schema.nodes.hardBreak.create(null, null, marks()));
        break;
      case 'code_inline':
        text(t.content, schema.marks.code.create());
        break;
      case 'link_open':
        active.push({
          key: 'link',
          mark: schema.marks.link.create({ href: String(t.attrGet('href') ?? ''), title: attrText(t, 'title') }),
        });
        break;
      case 'link_close':
        removeLast('link');
        break;
      case 'image':
        out.push({
          image: {
            src: String(t.attrGet('src') ?? ''),
            alt: plainText(t.children ?? []) || null,
            title: attrText(t, 'title'),
          },
        });
        break;
      case 'html_inline': {
        const role = roles.get(i);
        if (!role || role.kind === 'text') text(t.content);
        else if (role.kind === 'break') out.push(schema.nodes.hardBreak.create(null, null, marks()));
        else if (role.kind === 'open') active.push({ key: `html:${i}`, mark: role.mark });
        else removeLast(`html:${role.pair}`);
        break;
      }
      default:
        if (TOKEN_MARKS[t.type]) active.push({ key: t.type, mark: schema.marks[TOKEN_MARKS[t.type]].create() });
        else if (t.type.endsWith('_close') && TOKEN_MARKS[t.type.replace(/_close$/, '_open')]) {
          removeLast(t.type.replace(/_close$/, '_open'));
        } else if (t.content) text(t.content);
    }
  });
  return out;
}

function plainText(children: Token[]): string {
  return children
    .map((t) => (t.type === 'image' ? plainText(t.children ?? []) : t.type === 'softbreak' || t.type === 'hardbreak' ? ' ' : t.content))
    .join('');
}

function attrText(t: Token, name: string): string | null {
  const v = t.attrGet(name);
  return v === null || v === '' ? null : String(v);
}
