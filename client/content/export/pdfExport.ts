// PDF export: the block tree laid out with pdfmake on A4, every text in the embedded
// Chinese font.

import pdfMake from 'pdfmake';
import { bytesToBase64 } from '../../core/platform/fileDelivery';
import { scaledSize } from './images';
import { stripTags, type Block, type Inline } from './model';
import { MAX_IMAGE_WIDTH, PDF_FONT_NAME, type ExportInput } from './exportDocument';

export const PDF_FAILED_MESSAGE = '生成 PDF 失败，请重试。';

const FONT_FILE = 'NotoSansCJKsc-Regular.otf';
const LINK_COLOR = '#2f6db6';
const PDF_IMAGE_TYPES = new Set(['image/png', 'image/jpeg']);

type Margin = [number, number, number, number];
type PdfText = string | { text: string | PdfText[]; bold?: boolean; italics?: boolean; decoration?: string; link?: string; color?: string };
type PdfNode = Record<string, unknown>;

interface Flags {
  bold?: boolean;
  italics?: boolean;
  decoration?: string;
}

interface Context {
  input: ExportInput;
}

function styled(text: string, flags: Flags): PdfText {
  return flags.bold || flags.italics || flags.decoration ? { text, ...flags } : text;
}

function linkedText(context: Context, text: string, address: string): PdfText {
  return { text, link: context.input.resolveLink(address), color: LINK_COLOR };
}

function imageLabel(alt: string): string {
  return alt ? `[${alt}]` : '[站内图片]';
}

function plainOf(inlines: Inline[]): string {
  return inlines
    .map((inline) => {
      if (inline.kind === 'text' || inline.kind === 'code') return inline.text;
      if (inline.kind === 'html') return stripTags(inline.text);
      if (inline.kind === 'break') return '\n';
      if (inline.kind === 'image') return inline.alt;
      return plainOf(inline.children);
    })
    .join('');
}

/** Inline texts; `onImage` may take an image out of the running text (paragraph images). */
function texts(inlines: Inline[], context: Context, flags: Flags, onImage?: (inline: Extract<Inline, { kind: 'image' }>) => boolean): PdfText[] {
  const out: PdfText[] = [];
  for (const inline of inlines) {
    switch (inline.kind) {
      case 'text':
      case 'code':
        if (inline.text) out.push(styled(inline.text, flags));
        break;
      case 'html': {
        const text = stripTags(inline.text);
        if (text) out.push(styled(text, flags));
        break;
      }
      case 'break':
        out.push('\n');
        break;
      case 'strong':
        out.push(...texts(inline.children, context, { ...flags, bold: true }, onImage));
        break;
      case 'em':
        out.push(...texts(inline.children, context, { ...flags, italics: true }, onImage));
        break;
      case 'strike':
        out.push(...texts(inline.children, context, { ...flags, decoration: 'lineThrough' }, onImage));
        break;
      case 'span':
        out.push(...texts(inline.children, context, flags, onImage));
        break;
      case 'link': {
        const inner = texts(inline.children, context, flags);
        const parts = inner.length > 0 ? inner : [plainOf(inline.children) || inline.href];
        for (const part of parts) {
          const base = typeof part === 'string' ? { text: part } : part;
          out.push({ ...base, link: context.input.resolveLink(inline.href), color: LINK_COLOR });
        }
        break;
      }
      case 'image':
        if (onImage?.(inline)) break;
        out.push(linkedText(context, imageLabel(inline.alt), inline.src));
        break;
    }
  }
  return out;
}

function paragraphWithImages(inlines: Inline[], context: Context): PdfNode[] {
  const out: PdfNode[] = [];
  let running: PdfText[] = [];
  const onImage = (inline: Extract<Inline, { kind: 'image' }>): boolean => {
    const image = context.input.images.get(inline.src);
    if (!image || !PDF_IMAGE_TYPES.has(image.type)) return false;
    if (running.length > 0) out.push({ text: running });
    running = [];
    out.push({
      image: `data:${image.type};base64,${bytesToBase64(image.bytes)}`,
      width: scaledSize(image, MAX_IMAGE_WIDTH).width,
      margin: [0, 2, 0, 6] satisfies Margin,
    });
    return true;
  };
  // Texts are collected in order; the callback empties `running` at each embedded image.
  const collect = (list: Inline[], flags: Flags) => {
    for (const inline of list) running.push(...texts([inline], context, flags, onImage));
  };
  collect(inlines, {});
  if (running.length > 0) out.push({ text: running, margin: [0, 0, 0, 6] satisfies Margin });
  return out;
}

function hasImage(inlines: Inline[]): boolean {
  return inlines.some((inline) => inline.kind === 'image' || ('children' in inline && hasImage(inline.children)));
}

function tableNode(block: Extract<Block, { kind: 'table' }>): PdfNode {
  const rows = [...(block.header ? [block.header] : []), ...block.rows];
  const columns = Math.max(1, ...rows.map((row) => row.length));
  const body = rows.map((row, index) => {
    const header = index === 0 && block.header !== null;
    const cells: PdfNode[] = row.map((cell) => {
      if (cell.covered) return {};
      const node: PdfNode = { text: cell.source };
      if (header) node.bold = true;
      if (cell.colSpan && cell.colSpan > 1) node.colSpan = cell.colSpan;
      if (cell.rowSpan && cell.rowSpan > 1) node.rowSpan = cell.rowSpan;
      return node;
    });
    while (cells.length < columns) cells.push({ text: '' });
    return cells;
  });
  return {
    table: { headerRows: block.header ? 1 : 0, widths: Array.from({ length: columns }, () => '*'), body },
    layout: 'lightHorizontalLines',
    fontSize: 9.5,
    margin: [0, 2, 0, 8] satisfies Margin,
  };
}

function listItemNode(item: { checked: boolean | null; blocks: Block[] }, context: Context, quote: number, depth: number): PdfNode {
  const line: PdfText[] = item.checked === null ? [] : [item.checked ? '[x] ' : '[ ] '];
  const rest: PdfNode[] = [];
  for (const part of item.blocks) {
    if (part.kind === 'paragraph') {
      if (line.length > (item.checked === null ? 0 : 1)) line.push('\n');
      line.push(...texts(part.inlines, context, {}));
    } else {
      rest.push(...blockNodes([part], context, quote, depth + 1));
    }
  }
  return { stack: [{ text: line }, ...rest] };
}

function blockNodes(list: Block[], context: Context, quote: number, depth: number): PdfNode[] {
  const out: PdfNode[] = [];
  for (const block of list) {
    switch (block.kind) {
      case 'heading': {
        const prefix = context.input.numberHeading(Math.min(6, Math.max(1, block.level)));
        const style = block.level <= 3 ? `h${Math.max(1, block.level)}` : 'h4';
        out.push({ text: [...(prefix ? [prefix] : []), ...texts(block.inlines, context, {})], style });
        break;
      }
      case 'paragraph':
        if (hasImage(block.inlines)) out.push(...paragraphWithImages(block.inlines, context));
        else out.push({ text: texts(block.inlines, context, {}), margin: [12 * quote, 0, 0, 6] satisfies Margin });
        break;
      case 'code':
        out.push({
          text: block.text,
          fontSize: 9,
          color: '#333333',
          preserveLeadingSpaces: true,
          margin: [12 * quote + 8, 6, 8, 8] satisfies Margin,
        });
        break;
      case 'quote':
        out.push(...blockNodes(block.blocks, context, quote + 1, depth));
        break;
      case 'list':
        out.push({
          [block.ordered ? 'ol' : 'ul']: block.items.map((item) => listItemNode(item, context, quote, depth)),
          margin: [12 * depth, 0, 0, 6] satisfies Margin,
        });
        break;
      case 'table':
        out.push(tableNode(block));
        break;
      case 'rule':
        out.push({
          canvas: [{ type: 'line', x1: 0, y1: 0, x2: 483, y2: 0, lineWidth: 0.6, lineColor: '#bbbbbb' }],
          margin: [0, 4, 0, 10] satisfies Margin,
        });
        break;
    }
  }
  return out;
}

/** The pdfmake document definition of an export. */
export function pdfDefinition(input: ExportInput): object {
  const context: Context = { input };
  return {
    info: { title: input.title, creator: 'Mellora' },
    pageSize: 'A4',
    pageOrientation: 'portrait',
    pageMargins: [56, 56, 56, 56],
    defaultStyle: { font: PDF_FONT_NAME, fontSize: 10.5, lineHeight: 1.45 },
    styles: {
      h1: { fontSize: 18, bold: true, margin: [0, 14, 0, 8] },
      h2: { fontSize: 15, bold: true, margin: [0, 12, 0, 6] },
      h3: { fontSize: 12.5, bold: true, margin: [0, 10, 0, 5] },
      h4: { fontSize: 11, bold: true, margin: [0, 8, 0, 4] },
    },
    content: [{ text: input.title, style: 'h1', margin: [0, 0, 0, 4] }, ...blockNodes(input.blocks, context, 0, 0)],
  };
}

/** The PDF file of an export, with `font` (the OpenType bytes) embedded as a subset. */
export async function buildPdf(input: ExportInput, font: Uint8Array): Promise<Uint8Array> {
  try {
    pdfMake.sharedVirtualfs.writeFileSync(FONT_FILE, font);
    pdfMake.setFonts({ [PDF_FONT_NAME]: { normal: FONT_FILE, bold: FONT_FILE, italics: FONT_FILE, bolditalics: FONT_FILE } });
    // Everything the document needs is in it: nothing is fetched or read from elsewhere.
    pdfMake.setUrlAccessPolicy?.(() => false);
    pdfMake.setLocalAccessPolicy?.(() => false);
    return new Uint8Array(await pdfMake.createPdf(pdfDefinition(input)).getBuffer());
  } catch (error) {
    throw new Error(error instanceof Error && error.message ? error.message : PDF_FAILED_MESSAGE, { cause: error });
  }
}
