// Word export: the block tree written with the `docx` library on an A4 page.

import {
  AlignmentType,
  BorderStyle,
  Document,
  ExternalHyperlink,
  HeadingLevel,
  ImageRun,
  LevelFormat,
  Packer,
  Paragraph,
  Table,
  TableCell,
  TableRow,
  TextRun,
  WidthType,
  type ParagraphChild,
} from 'docx';
import type { Block, Inline, TableCell as ModelCell } from './model';
import { stripTags } from './model';
import { scaledSize, type ExportImages } from './images';
import { MAX_IMAGE_WIDTH, ORDERED_LIST_REFERENCE, type ExportInput } from './exportDocument';

const PAGE_WIDTH = 11906;
const PAGE_HEIGHT = 16838;
const PAGE_MARGIN = 1440;
const CONTENT_WIDTH = PAGE_WIDTH - 2 * PAGE_MARGIN;

const DOCX_IMAGE_TYPES: Record<string, 'png' | 'jpg' | 'gif' | 'bmp'> = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/bmp': 'bmp',
};

const HEADINGS = [
  HeadingLevel.HEADING_1,
  HeadingLevel.HEADING_2,
  HeadingLevel.HEADING_3,
  HeadingLevel.HEADING_4,
  HeadingLevel.HEADING_5,
  HeadingLevel.HEADING_6,
];

interface RunFlags {
  bold?: boolean;
  italics?: boolean;
  strike?: boolean;
}

interface Context {
  images: ExportImages;
  resolveLink: (address: string) => string;
  /** Ordered lists counted so far: each list restarts its numbers. */
  orderedLists: number;
}

function hyperlink(context: Context, address: string, text: string): ParagraphChild {
  return new ExternalHyperlink({
    link: context.resolveLink(address),
    children: [new TextRun({ text: text || address, style: 'Hyperlink' })],
  });
}

function runs(inlines: Inline[], context: Context, flags: RunFlags = {}): ParagraphChild[] {
  const out: ParagraphChild[] = [];
  for (const inline of inlines) {
    switch (inline.kind) {
      case 'text':
        if (inline.text) out.push(new TextRun({ text: inline.text, ...flags }));
        break;
      case 'strong':
        out.push(...runs(inline.children, context, { ...flags, bold: true }));
        break;
      case 'em':
        out.push(...runs(inline.children, context, { ...flags, italics: true }));
        break;
      case 'strike':
        out.push(...runs(inline.children, context, { ...flags, strike: true }));
        break;
      case 'span':
        out.push(...runs(inline.children, context, flags));
        break;
      case 'code':
        out.push(new TextRun({ text: inline.text, font: 'Consolas' }));
        break;
      case 'break':
        out.push(new TextRun({ break: 1 }));
        break;
      case 'html': {
        const text = stripTags(inline.text);
        if (text) out.push(new TextRun({ text, ...flags }));
        break;
      }
      case 'link': {
        const text = linkText(inline.children) || inline.href;
        out.push(hyperlink(context, inline.href, text));
        break;
      }
      case 'image': {
        const image = context.images.get(inline.src);
        const type = image ? DOCX_IMAGE_TYPES[image.type] : undefined;
        if (image && type) {
          out.push(new ImageRun({ type, data: image.bytes, transformation: scaledSize(image, MAX_IMAGE_WIDTH) }));
        } else {
          out.push(hyperlink(context, inline.src, inline.alt));
        }
        break;
      }
    }
  }
  return out;
}

function linkText(inlines: Inline[]): string {
  return inlines
    .map((inline) => {
      if (inline.kind === 'text' || inline.kind === 'code') return inline.text;
      if (inline.kind === 'html') return stripTags(inline.text);
      if (inline.kind === 'image') return inline.alt;
      if (inline.kind === 'break') return ' ';
      return linkText(inline.children);
    })
    .join('');
}

function quoteIndent(quote: number) {
  return quote > 0 ? { indent: { left: 360 * quote } } : {};
}

function tableBlock(block: Extract<Block, { kind: 'table' }>, context: Context): (Paragraph | Table)[] {
  const columns = Math.max(1, ...[block.header, ...block.rows].map((row) => row?.length ?? 0));
  const cell = (source: ModelCell, bold: boolean) =>
    new TableCell({
      children: [new Paragraph({ children: runs(source.inlines, context, bold ? { bold: true } : {}) })],
      ...(source.colSpan && source.colSpan > 1 ? { columnSpan: source.colSpan } : {}),
      ...(source.rowSpan && source.rowSpan > 1 ? { rowSpan: source.rowSpan } : {}),
    });
  const row = (cells: ModelCell[], header: boolean) =>
    new TableRow({
      tableHeader: header,
      children: cells.filter((c) => !c.covered).map((c) => cell(c, header)),
    });
  const rows = [
    ...(block.header ? [row(block.header, true)] : []),
    ...block.rows.map((cells) => row(cells, false)),
  ];
  const columnWidth = Math.floor(CONTENT_WIDTH / columns);
  return [
    new Table({
      width: { size: 100, type: WidthType.PERCENTAGE },
      columnWidths: Array.from({ length: columns }, () => columnWidth),
      rows,
    }),
    new Paragraph({ spacing: { after: 80 } }),
  ];
}

function blocks(
  list: Block[],
  context: Context,
  numberHeading: (level: number) => string,
  quote: number,
  depth: number,
): (Paragraph | Table)[] {
  const out: (Paragraph | Table)[] = [];
  for (const block of list) {
    switch (block.kind) {
      case 'heading': {
        const level = Math.min(6, Math.max(1, block.level));
        const prefix = numberHeading(level);
        out.push(
          new Paragraph({
            heading: HEADINGS[level - 1],
            children: [...(prefix ? [new TextRun(prefix)] : []), ...runs(block.inlines, context)],
          }),
        );
        break;
      }
      case 'paragraph':
        out.push(new Paragraph({ children: runs(block.inlines, context), spacing: { after: 120 }, ...quoteIndent(quote) }));
        break;
      case 'code':
        for (const line of block.text.split('\n')) {
          out.push(
            new Paragraph({
              children: [new TextRun({ text: line, font: 'Consolas', size: 18 })],
              spacing: { after: 40 },
              ...quoteIndent(quote),
            }),
          );
        }
        break;
      case 'quote':
        out.push(...blocks(block.blocks, context, numberHeading, quote + 1, depth));
        break;
      case 'list': {
        const level = Math.min(8, depth);
        const instance = block.ordered ? ++context.orderedLists : 0;
        for (const item of block.items) {
          let first = true;
          for (const part of item.blocks) {
            if (part.kind !== 'paragraph') {
              out.push(...blocks([part], context, numberHeading, quote, depth + 1));
              continue;
            }
            const box = item.checked !== null && first ? [new TextRun(item.checked ? '☑ ' : '☐ ')] : [];
            first = false;
            out.push(
              new Paragraph({
                children: [...box, ...runs(part.inlines, context)],
                ...(block.ordered
                  ? { numbering: { reference: ORDERED_LIST_REFERENCE, level, instance } }
                  : { bullet: { level } }),
                spacing: { after: 60 },
                ...quoteIndent(quote),
              }),
            );
          }
        }
        break;
      }
      case 'table':
        out.push(...tableBlock(block, context));
        break;
      case 'rule':
        out.push(
          new Paragraph({
            border: { bottom: { style: BorderStyle.SINGLE, size: 6, color: 'CCCCCC', space: 1 } },
            spacing: { after: 120 },
          }),
        );
        break;
    }
  }
  return out;
}

/** The DOCX file of an export. */
export async function buildDocx(input: ExportInput): Promise<Uint8Array> {
  const context: Context = { images: input.images, resolveLink: input.resolveLink, orderedLists: 0 };
  const body = blocks(input.blocks, context, input.numberHeading, 0, 0);
  const document = new Document({
    creator: 'Mellora',
    title: input.title,
    styles: { default: { document: { run: { font: 'Microsoft YaHei', size: 22 } } } },
    numbering: {
      config: [
        {
          reference: ORDERED_LIST_REFERENCE,
          levels: Array.from({ length: 9 }, (_, level) => ({
            level,
            format: LevelFormat.DECIMAL,
            // Each level shows its own counter (%1 at level 0, %2 at level 1, …).
            text: `%${level + 1}.`,
            alignment: AlignmentType.START,
            style: { paragraph: { indent: { left: 720 * (level + 1), hanging: 360 } } },
          })),
        },
      ],
    },
    sections: [
      {
        properties: {
          page: {
            size: { width: PAGE_WIDTH, height: PAGE_HEIGHT },
            margin: { top: PAGE_MARGIN, right: PAGE_MARGIN, bottom: PAGE_MARGIN, left: PAGE_MARGIN, header: 708, footer: 708 },
          },
        },
        children: [new Paragraph({ heading: HeadingLevel.TITLE, children: [new TextRun(input.title)] }), ...body],
      },
    ],
  });
  return new Uint8Array(await Packer.toArrayBuffer(document));
}
