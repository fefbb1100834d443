// Every extension of the editor view: the body's schema-defining extensions
// with the editor's options, the rich-text component's editing aids, and this
// view's own plugins.

import type { AnyExtension } from '@tiptap/core';
import type { Node as PMNode } from '@tiptap/pm/model';
import { Dropcursor, Gapcursor, Placeholder, TrailingNode, UndoRedo } from '@tiptap/extensions';
import { ListKeymap } from '@tiptap/extension-list';
import { createBodyExtensions } from '../../body';
import type { EditorBridge } from './bridge';
import { createAttachmentLinksExtension } from './attachmentLinks';
import { createFoldingExtension } from './foldingView';
import { FormatPainter } from './formatPainter';
import { createHintsExtension } from './hints';
import { ImageView } from './images';
import { ListTabKeys } from './indentation';
import { createNumberingExtension } from './numberingView';
import { createPasteExtension } from './paste';
import { createTableUiExtension, MIN_COLUMN_WIDTH } from './tableUi';
import { createTypingExtension } from './typing';

export const PLACEHOLDER_TEXT = '今天有什么值得记下？支持 Markdown 格式…';
export const HISTORY_DEPTH = 100;
export const HISTORY_GROUP_MS = 500;

/** The accessible name of a task item's box, as the todo views name their boxes. */
export function taskCheckboxLabel(node: PMNode, checked: boolean): string {
  const text = (node.firstChild?.textContent ?? '').trim();
  return checked ? `将「${text}」标记为未完成` : `完成「${text}」`;
}

export function editorExtensions(bridge: EditorBridge): AnyExtension[] {
  return [
    ...createBodyExtensions({
      table: { resizable: true, cellMinWidth: MIN_COLUMN_WIDTH, allowTableNodeSelection: true, lastColumnResizable: true },
      link: { openOnClick: false, HTMLAttributes: { target: '_blank', rel: 'noopener noreferrer' } },
      taskItem: { a11y: { checkboxLabel: taskCheckboxLabel } },
    }),
    UndoRedo.configure({ depth: HISTORY_DEPTH, newGroupDelay: HISTORY_GROUP_MS }),
    Dropcursor,
    Gapcursor,
    TrailingNode.configure({ node: 'paragraph' }),
    Placeholder.configure({ placeholder: PLACEHOLDER_TEXT }),
    ListKeymap,
    ListTabKeys,
    FormatPainter,
    ImageView,
    createTypingExtension(bridge),
    createPasteExtension(bridge),
    createTableUiExtension(bridge),
    createAttachmentLinksExtension(bridge),
    createNumberingExtension(bridge),
    createFoldingExtension(bridge),
    createHintsExtension(),
  ];
}
