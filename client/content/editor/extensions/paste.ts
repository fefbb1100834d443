// Paste handling: foreign tables are normalised, pasted images are checked and
// inserted as data addresses (uploaded later, when the note is saved), and
// tab-separated text becomes a table. Everything else is pasted as usual.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import { DOMParser as PMDOMParser, Fragment, Slice, type Node as PMNode, type Schema } from '@tiptap/pm/model';
import type { EditorView } from '@tiptap/pm/view';
import { checkPastedImage } from '../../attachments/checks';
import { PASTED_IMAGE_ALT } from '../../attachments/pastedImages';
import { normalizePastedTables } from '../pasteTables';
import { parseTabSeparated } from '../tsv';
import type { EditorBridge } from './bridge';

export { PASTED_IMAGE_ALT };
export const IMAGE_READ_FAILED_MESSAGE = '读取剪贴板图片失败，请重试。';
export const IMAGES_UNSUPPORTED_MESSAGE = '当前编辑器不支持插入图片。';

function sliceHasTable(slice: Slice): boolean {
  let found = false;
  slice.content.descendants((node) => {
    if (node.type.name === 'table') found = true;
    return !found;
  });
  return found;
}

function readAsDataUrl(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new Error('no data')));
    reader.onerror = () => reject(reader.error ?? new Error('read failed'));
    reader.readAsDataURL(file);
  });
}

function clipboardImages(data: DataTransfer): File[] {
  const files = Array.from(data.files ?? []);
  if (files.length > 0) return files.filter((f) => f.type.toLowerCase().startsWith('image/'));
  // Some sources only expose the image through the item list.
  const fromItems: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind === 'file' && item.type.toLowerCase().startsWith('image/')) {
      const file = item.getAsFile();
      if (file) fromItems.push(file);
    }
  }
  return fromItems;
}

function cellParagraph(schema: Schema, text: string): PMNode {
  const parts = text.split(/\r\n|\r|\n/);
  const inline: PMNode[] = [];
  parts.forEach((part, i) => {
    if (i > 0) inline.push(schema.nodes.hardBreak.create());
    if (part !== '') inline.push(schema.text(part));
  });
  return schema.nodes.paragraph.create(null, inline);
}

/** A table node with a header row from parsed tab-separated rows. */
export function tableFromRows(schema: Schema, rows: string[][]): PMNode {
  const { table, tableRow, tableHeader, tableCell } = schema.nodes;
  return table.create(
    null,
    rows.map((row, r) =>
      tableRow.create(
        null,
        row.map((field) => (r === 0 ? tableHeader : tableCell).create(null, cellParagraph(schema, field))),
      ),
    ),
  );
}

function inCode(state: EditorState): boolean {
  return Boolean(state.selection.$from.parent.type.spec.code);
}

async function insertImages(view: EditorView, bridge: EditorBridge, files: File[]): Promise<void> {
  const accepted: File[] = [];
  for (const file of files) {
    const problem = checkPastedImage(file);
    if (problem) bridge.onError(problem);
    else accepted.push(file);
  }
  if (accepted.length === 0) return;
  const image = view.state.schema.nodes.image;
  if (!image) {
    bridge.onError(IMAGES_UNSUPPORTED_MESSAGE);
    return;
  }
  let sources: string[];
  try {
    sources = await Promise.all(accepted.map(readAsDataUrl));
  } catch {
    bridge.onError(IMAGE_READ_FAILED_MESSAGE);
    return;
  }
  if (view.isDestroyed) return;
  const nodes = sources.map((src) => image.create({ src, alt: PASTED_IMAGE_ALT }));
  const tr = view.state.tr.replaceSelection(new Slice(Fragment.from(nodes), 0, 0));
  view.dispatch(tr.scrollIntoView());
}

/**
 * Whether pasted markup can be read at all. A fragment can shadow the DOM
 * properties the reading relies on (`<form><input name="nodeName"></form>`
 * makes the form's nodeName an element), and the reader then throws midway,
 * losing the whole paste. The markup is parsed inert, in a template.
 */
export function pastedHtmlReadable(schema: Schema, html: string): boolean {
  try {
    const template = document.createElement('template');
    template.innerHTML = normalizePastedTables(html);
    PMDOMParser.fromSchema(schema).parseSlice(template.content);
    return true;
  } catch {
    return false;
  }
}

export function createPasteExtension(bridge: EditorBridge) {
  return Extension.create({
    name: 'mlPaste',
    priority: 1000,
    addProseMirrorPlugins() {
      return [
        new Plugin({
          key: new PluginKey('mlPaste'),
          props: {
            handleDOMEvents: {
              paste: (view, event) => {
                const data = event.clipboardData;
                const html = data?.getData('text/html');
                if (!data || !html || pastedHtmlReadable(view.state.schema, html)) return false;
                // Unreadable markup: paste what the clipboard holds as text.
                event.preventDefault();
                if (!view.editable) return true;
                const text = data.getData('text/plain');
                if (text) view.pasteText(text, event);
                return true;
              },
            },
            transformPastedHTML: (html) => normalizePastedTables(html),
            handlePaste: (view, event, slice) => {
              if (!view.editable) return true;
              const data = event.clipboardData;
              if (!data) return false;
              if (sliceHasTable(slice) && /<table[\s>]/i.test(data.getData('text/html'))) return false;
              const images = clipboardImages(data);
              if (images.length > 0) {
                event.preventDefault();
                void insertImages(view, bridge, images);
                return true;
              }
              const text = data.getData('text/plain');
              if (text && !inCode(view.state)) {
                const rows = parseTabSeparated(text);
                if (rows) {
                  const tr = view.state.tr.replaceSelectionWith(tableFromRows(view.state.schema, rows));
                  view.dispatch(tr.scrollIntoView());
                  return true;
                }
              }
              return false;
            },
          },
        }),
      ];
    },
  });
}
