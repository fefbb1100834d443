// The document model of a note body: the TipTap extensions that define every
// node and mark, and the plain ProseMirror schema derived from them for code
// that reads or writes bodies without an editor.
//
// Only schema-defining extensions live here. Editing behaviour (history, drop
// and gap cursor, keymaps beyond the nodes' own, placeholders, node views)
// belongs to the editor, which adds its own extensions next to these.

import { Extension, InputRule, Mark, getSchema, mergeAttributes, type AnyExtension } from '@tiptap/core';
import type { Node as PMNode, Schema } from '@tiptap/pm/model';
import Document from '@tiptap/extension-document';
import Paragraph from '@tiptap/extension-paragraph';
import Text from '@tiptap/extension-text';
import Heading from '@tiptap/extension-heading';
import Blockquote from '@tiptap/extension-blockquote';
import CodeBlock from '@tiptap/extension-code-block';
import HorizontalRule from '@tiptap/extension-horizontal-rule';
import HardBreak from '@tiptap/extension-hard-break';
import Bold from '@tiptap/extension-bold';
import Italic from '@tiptap/extension-italic';
import Strike from '@tiptap/extension-strike';
import Code from '@tiptap/extension-code';
import Underline from '@tiptap/extension-underline';
import Link, { type LinkOptions } from '@tiptap/extension-link';
import Image, { type ImageOptions } from '@tiptap/extension-image';
import { BulletList, ListItem, OrderedList, TaskItem, TaskList, type TaskItemOptions } from '@tiptap/extension-list';
import { Table, TableCell, TableHeader, TableRow, type TableOptions } from '@tiptap/extension-table';
import { normalizeColor, normalizeFontSize } from './textStyle';
import { isAllowedImageSource } from './imageSource';
import { MAX_TABLE_OFFSET, normalizeAlign, type CellAlign } from './tableValues';

export { MAX_TABLE_OFFSET, normalizeAlign, type CellAlign };

export const MAX_INDENT = 8;

/** Blocks that carry the `indent` attribute (0..8, two character widths per step). */
export const INDENTABLE_NODES = ['paragraph', 'heading', 'bulletList', 'orderedList', 'taskList'] as const;

/** An empty paragraph: written as nothing, or as `&nbsp;` after another one. */
export function isEmptyParagraph(node: PMNode): boolean {
  return node.type.name === 'paragraph' && node.childCount === 0;
}

export function clampIndent(value: unknown): number {
  const n = typeof value === 'string' ? Number(value) : value;
  if (typeof n !== 'number' || !Number.isFinite(n)) return 0;
  return Math.max(0, Math.min(MAX_INDENT, Math.trunc(n)));
}

/** `indent` on paragraphs, headings and the three list kinds. */
export const Indent = Extension.create({
  name: 'indent',
  addGlobalAttributes() {
    return [
      {
        types: [...INDENTABLE_NODES],
        attributes: {
          indent: {
            default: 0,
            parseHTML: (element: HTMLElement) => clampIndent(element.getAttribute('data-indent')),
            renderHTML: (attrs: Record<string, unknown>) => {
              const indent = clampIndent(attrs.indent);
              return indent > 0 ? { 'data-indent': String(indent) } : {};
            },
          },
        },
      },
    ];
  },
});

/** The text-style span: colour and font size of a run, with how they were chosen. */
export const TextColor = Mark.create({
  name: 'textColor',
  addAttributes() {
    return {
      color: {
        default: null,
        parseHTML: (el: HTMLElement) => normalizeColor(el.getAttribute('data-color')),
        renderHTML: () => ({}),
      },
      fontSize: {
        default: null,
        parseHTML: (el: HTMLElement) => normalizeFontSize(el.getAttribute('data-font-size')),
        renderHTML: () => ({}),
      },
      defaultStyle: {
        default: false,
        parseHTML: (el: HTMLElement) => el.getAttribute('data-default-style') === 'true',
        renderHTML: (a: Record<string, unknown>) => (a.defaultStyle ? { 'data-default-style': 'true' } : {}),
      },
      defaultHeadingStyle: {
        default: false,
        parseHTML: (el: HTMLElement) => el.getAttribute('data-default-heading-style') === 'true',
        renderHTML: (a: Record<string, unknown>) => (a.defaultHeadingStyle ? { 'data-default-heading-style': 'true' } : {}),
      },
      explicitFontSize: {
        default: false,
        parseHTML: (el: HTMLElement) => el.getAttribute('data-explicit-font-size') === 'true',
        renderHTML: (a: Record<string, unknown>) => (a.explicitFontSize ? { 'data-explicit-font-size': 'true' } : {}),
      },
    };
  },
  parseHTML() {
    return [{ tag: 'span[data-text-color]' }];
  },
  renderHTML({ mark, HTMLAttributes }) {
    const color = normalizeColor(mark.attrs.color);
    const size = normalizeFontSize(mark.attrs.fontSize);
    const style = [color ? `color: ${color}` : '', size ? `font-size: ${size}px` : ''].filter(Boolean).join('; ');
    return [
      'span',
      mergeAttributes(HTMLAttributes, {
        'data-text-color': '',
        'data-color': color ?? undefined,
        'data-font-size': size ?? undefined,
        style: style || undefined,
      }),
      0,
    ];
  },
});

/** Table with a sideways offset in pixels (0..2000). */
export const BodyTable = Table.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      offsetX: {
        default: 0,
        parseHTML: (el: HTMLElement) => clampOffset(el.getAttribute('data-offset-x')),
        renderHTML: (a: Record<string, unknown>) => {
          const x = clampOffset(a.offsetX);
          return x > 0 ? { 'data-offset-x': String(x), style: `margin-left: ${x}px` } : {};
        },
      },
    };
  },
});

/** Row with an optional minimum height in whole pixels. */
export const BodyTableRow = TableRow.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      minHeight: {
        default: null,
        parseHTML: (el: HTMLElement) => positiveInt(el.getAttribute('data-min-height')),
        renderHTML: (a: Record<string, unknown>) => {
          const h = positiveInt(a.minHeight);
          return h ? { 'data-min-height': String(h), style: `height: ${h}px` } : {};
        },
      },
    };
  },
});

// Cells keep the delimiter-row alignment in `align` (from the library) and the
// alignment chosen in the editor in `textAlign`; `textAlign` wins on display.
const textAlignAttribute = {
  textAlign: {
    default: null,
    parseHTML: (el: HTMLElement) => normalizeAlign(el.getAttribute('data-text-align')),
    renderHTML: (a: Record<string, unknown>) => {
      const align = normalizeAlign(a.textAlign);
      return align ? { 'data-text-align': align, style: `text-align: ${align}` } : {};
    },
  },
};

export const BodyTableCell = TableCell.extend({
  addAttributes() {
    return { ...this.parent?.(), ...textAlignAttribute };
  },
});

export const BodyTableHeader = TableHeader.extend({
  addAttributes() {
    return { ...this.parent?.(), ...textAlignAttribute };
  },
});

/**
 * Images taken in from markup (paste, drop) or typed as `![alt](src)` keep
 * only the addresses a body allows; others are left out (markup) or stay
 * typed text (the typing shortcut).
 */
export const BodyImage = Image.extend({
  parseHTML() {
    return [{ tag: 'img[src]', getAttrs: (el: HTMLElement) => (isAllowedImageSource(el.getAttribute('src')) ? null : false) }];
  },
  addInputRules() {
    const rules = this.parent?.() ?? [];
    return rules.map(
      (rule) =>
        new InputRule({
          find: rule.find,
          handler: (props) => (isAllowedImageSource(props.match[3]) ? rule.handler(props) : null),
        }),
    );
  },
});

/** Inline code may sit inside bold, links and the like, as Markdown allows. */
export const BodyCode = Code.extend({ excludes: '' });

export interface BodyExtensionOptions {
  table?: Partial<TableOptions>;
  link?: Partial<LinkOptions>;
  image?: Partial<Omit<ImageOptions, 'inline'>>;
  taskItem?: Partial<Omit<TaskItemOptions, 'nested'>>;
}

/**
 * The schema-defining extensions of a note body. The editor may pass options
 * for the table (resizing), links (clicking) and images; node and mark names
 * and attributes stay the same whatever the options.
 */
export function createBodyExtensions(options: BodyExtensionOptions = {}): AnyExtension[] {
  return [
    Document,
    Paragraph,
    Text,
    Heading.configure({ levels: [1, 2, 3, 4, 5, 6] }),
    Blockquote,
    CodeBlock,
    HorizontalRule,
    HardBreak,
    BulletList,
    OrderedList,
    ListItem,
    TaskList,
    TaskItem.configure({ ...options.taskItem, nested: true }),
    BodyImage.configure({ allowBase64: true, ...options.image, inline: false }),
    BodyTable.configure({ ...options.table }),
    BodyTableRow,
    BodyTableHeader,
    BodyTableCell,
    Link.configure({ openOnClick: false, autolink: false, linkOnPaste: false, ...options.link }),
    Bold,
    Italic,
    Strike,
    Underline,
    TextColor,
    BodyCode,
    Indent,
  ];
}

/** Default schema-defining extensions (no editor options). */
export const bodyExtensions: AnyExtension[] = createBodyExtensions();

let cachedSchema: Schema | null = null;

/** The ProseMirror schema of a note body, for headless readers and writers. */
export function bodySchema(): Schema {
  cachedSchema ??= getSchema(bodyExtensions);
  return cachedSchema;
}

function clampOffset(value: unknown): number {
  const n = typeof value === 'string' ? Number(value) : value;
  if (typeof n !== 'number' || !Number.isFinite(n)) return 0;
  return Math.max(0, Math.min(MAX_TABLE_OFFSET, Math.round(n)));
}

function positiveInt(value: unknown): number | null {
  const n = typeof value === 'string' ? Number(value) : value;
  if (typeof n !== 'number' || !Number.isFinite(n)) return null;
  const r = Math.round(n);
  return r >= 1 ? r : null;
}

export { clampOffset as clampTableOffset, positiveInt as normalizeRowHeight };
