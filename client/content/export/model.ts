// The cleaned body read into a small block tree that the DOCX and PDF writers walk.
// Tokenised with the body's own GitHub-flavoured rules (tables, strike-through,
// task items, no line-break conversion).

import type { MarkdownIt, Token } from 'markdown-it';
import { createMarkdownIt } from '../body/markdownIt';

export type Inline =
  | { kind: 'text'; text: string }
  | { kind: 'strong' | 'em' | 'strike' | 'span'; children: Inline[] }
  | { kind: 'code'; text: string }
  | { kind: 'break' }
  | { kind: 'html'; text: string }
  | { kind: 'link'; href: string; children: Inline[] }
  | { kind: 'image'; src: string; alt: string };

export interface TableCell {
  inlines: Inline[];
  /** The cell's Markdown as written. */
  source: string;
  /** Set by a table merge on its anchor cell. */
  rowSpan?: number;
  colSpan?: number;
  /** Covered by a merged cell: writers leave it out (or write a placeholder). */
  covered?: boolean;
}

export interface ListItem {
  /** null for an ordinary item; for a task item whether it is ticked. */
  checked: boolean | null;
  blocks: Block[];
}

export type Block =
  | { kind: 'heading'; level: number; inlines: Inline[] }
  | { kind: 'paragraph'; inlines: Inline[] }
  | { kind: 'code'; text: string }
  | { kind: 'quote'; blocks: Block[] }
  | { kind: 'list'; ordered: boolean; items: ListItem[] }
  | { kind: 'table'; header: TableCell[] | null; rows: TableCell[][] }
  | { kind: 'rule' };

let tokenizer: MarkdownIt | null = null;

function markdownIt(): MarkdownIt {
  tokenizer ??= createMarkdownIt();
  return tokenizer;
}

function readInlines(tokens: Token[]): Inline[] {
  const root: Inline[] = [];
  const stack: Inline[][] = [root];
  const top = () => stack[stack.length - 1];
  const open = (node: Extract<Inline, { children: Inline[] }>) => {
    top().push(node);
    stack.push(node.children);
  };
  const close = () => {
    if (stack.length > 1) stack.pop();
  };
  for (const token of tokens) {
    switch (token.type) {
      case 'text':
      case 'text_special':
        top().push({ kind: 'text', text: token.content });
        break;
      case 'softbreak':
        top().push({ kind: 'text', text: ' ' });
        break;
      case 'hardbreak':
        top().push({ kind: 'break' });
        break;
      case 'code_inline':
        top().push({ kind: 'code', text: token.content });
        break;
      case 'html_inline':
        top().push({ kind: 'html', text: token.content });
        break;
      case 'image':
        top().push({
          kind: 'image',
          src: String(token.attrGet('src') ?? ''),
          alt: token.children ? plainInlineText(readInlines(token.children)) : token.content,
        });
        break;
      case 'strong_open':
        open({ kind: 'strong', children: [] });
        break;
      case 'em_open':
        open({ kind: 'em', children: [] });
        break;
      case 's_open':
        open({ kind: 'strike', children: [] });
        break;
      case 'link_open':
        open({ kind: 'link', href: String(token.attrGet('href') ?? ''), children: [] });
        break;
      default:
        if (token.nesting === 1) open({ kind: 'span', children: [] });
        else if (token.nesting === -1) close();
    }
  }
  return root;
}

/** The text of inline content without any markup. */
export function plainInlineText(inlines: Inline[]): string {
  return inlines
    .map((inline) => {
      switch (inline.kind) {
        case 'text':
        case 'code':
          return inline.text;
        case 'html':
          return stripTags(inline.text);
        case 'break':
          return '\n';
        case 'image':
          return inline.alt;
        default:
          return plainInlineText(inline.children);
      }
    })
    .join('');
}

export function stripTags(markup: string): string {
  return markup.replace(/<[^>]*>/g, '');
}

/** Index of the token that closes the one opened at `start`. */
function closingIndex(tokens: Token[], start: number): number {
  let depth = 0;
  for (let i = start; i < tokens.length; i++) {
    depth += tokens[i].nesting;
    if (depth === 0) return i;
  }
  return tokens.length - 1;
}

function readTable(tokens: Token[]): Block {
  let header: TableCell[] | null = null;
  const rows: TableCell[][] = [];
  let inHead = false;
  let row: TableCell[] | null = null;
  for (const token of tokens) {
    if (token.type === 'thead_open') inHead = true;
    else if (token.type === 'thead_close') inHead = false;
    else if (token.type === 'tr_open') row = [];
    else if (token.type === 'tr_close' && row) {
      if (inHead && !header) header = row;
      else rows.push(row);
      row = null;
    } else if (token.type === 'inline' && row) {
      row.push({ inlines: readInlines(token.children ?? []), source: token.content });
    }
  }
  return { kind: 'table', header, rows };
}

function readBlocks(tokens: Token[]): Block[] {
  const blocks: Block[] = [];
  let i = 0;
  while (i < tokens.length) {
    const token = tokens[i];
    const end = token.nesting === 1 ? closingIndex(tokens, i) : i;
    const inner = tokens.slice(i + 1, end);
    switch (token.type) {
      case 'heading_open':
        blocks.push({ kind: 'heading', level: Number(token.tag.slice(1)) || 1, inlines: readInlines(inner[0]?.children ?? []) });
        break;
      case 'paragraph_open':
        blocks.push({ kind: 'paragraph', inlines: readInlines(inner[0]?.children ?? []) });
        break;
      case 'fence':
      case 'code_block':
        blocks.push({ kind: 'code', text: token.content.replace(/\n$/, '') });
        break;
      case 'blockquote_open':
        blocks.push({ kind: 'quote', blocks: readBlocks(inner) });
        break;
      case 'bullet_list_open':
      case 'ordered_list_open': {
        const items: ListItem[] = [];
        let k = 0;
        while (k < inner.length) {
          const itemEnd = closingIndex(inner, k);
          if (inner[k].type === 'list_item_open') {
            const checked = inner[k].meta?.checked;
            items.push({ checked: typeof checked === 'boolean' ? checked : null, blocks: readBlocks(inner.slice(k + 1, itemEnd)) });
          }
          k = itemEnd + 1;
        }
        blocks.push({ kind: 'list', ordered: token.type === 'ordered_list_open', items });
        break;
      }
      case 'table_open':
        blocks.push(readTable(inner));
        break;
      case 'hr':
        blocks.push({ kind: 'rule' });
        break;
      default:
        // Raw markup blocks and anything else without inner blocks are left out.
        if (token.nesting === 1) blocks.push(...readBlocks(inner));
    }
    i = end + 1;
  }
  return blocks;
}

/** Reads (cleaned) Markdown into blocks. */
export function readExportBlocks(markdown: string): Block[] {
  return readBlocks(markdownIt().parse(markdown, {}));
}

/** Every table of a block tree in document order (merges are applied to these). */
export function tablesOf(blocks: Block[]): Extract<Block, { kind: 'table' }>[] {
  const found: Extract<Block, { kind: 'table' }>[] = [];
  const walk = (list: Block[]) => {
    for (const block of list) {
      if (block.kind === 'table') found.push(block);
      else if (block.kind === 'quote') walk(block.blocks);
      else if (block.kind === 'list') block.items.forEach((item) => walk(item.blocks));
    }
  };
  walk(blocks);
  return found;
}

/** Every image of a block tree (the ones to fetch before writing). */
export function imagesOf(blocks: Block[]): string[] {
  const found: string[] = [];
  const inlineWalk = (inlines: Inline[]) => {
    for (const inline of inlines) {
      if (inline.kind === 'image') found.push(inline.src);
      else if ('children' in inline) inlineWalk(inline.children);
    }
  };
  const walk = (list: Block[]) => {
    for (const block of list) {
      if (block.kind === 'heading' || block.kind === 'paragraph') inlineWalk(block.inlines);
      else if (block.kind === 'quote') walk(block.blocks);
      else if (block.kind === 'list') block.items.forEach((item) => walk(item.blocks));
      else if (block.kind === 'table') {
        for (const row of [...(block.header ? [block.header] : []), ...block.rows]) row.forEach((cell) => inlineWalk(cell.inlines));
      }
    }
  };
  walk(blocks);
  return found;
}
