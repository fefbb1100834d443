// Editor operations behind the toolbar: applying colour and size, inserting
// uploaded attachment links, and reading the style shown for the caret.

import type { Editor } from '@tiptap/core';
import type { EditorState, Transaction } from '@tiptap/pm/state';
import { TextSelection } from '@tiptap/pm/state';
import type { Mark } from '@tiptap/pm/model';
import type { TextColorAttrs } from '../body';
import type { EditorViewPreferences } from './editorStyle';
import { colorChoiceMark, shownColor, shownFontSize, sizeChoiceMark, type CaretBlock } from './textStyleRules';

export function caretBlock(state: EditorState): CaretBlock {
  const parent = state.selection.$from.parent;
  const headingLevel = parent.type.name === 'heading' ? (parent.attrs.level as number) : null;
  return { headingLevel, emptyHeading: headingLevel !== null && parent.content.size === 0, selectionEmpty: state.selection.empty };
}

export function caretTextColor(state: EditorState): TextColorAttrs | null {
  const marks: readonly Mark[] = state.storedMarks ?? state.selection.$from.marks();
  const mark = marks.find((m) => m.type.name === 'textColor');
  return mark ? (mark.attrs as TextColorAttrs) : null;
}

export function shownStyle(state: EditorState, prefs: EditorViewPreferences): { size: number; color: string } {
  const { headingLevel } = caretBlock(state);
  const mark = caretTextColor(state);
  return { size: shownFontSize(prefs, headingLevel, mark), color: shownColor(prefs, headingLevel, mark) };
}

type MarkFor = (mark: TextColorAttrs | null, caret: CaretBlock) => TextColorAttrs;

/** Sets a new text-style mark on every text run of the selection (or for the next typed text). */
function applyTextStyle(state: EditorState, markFor: MarkFor): Transaction | null {
  const type = state.schema.marks.textColor;
  if (!type) return null;
  const caret = caretBlock(state);
  const tr = state.tr;
  const { from, to, empty } = state.selection;
  if (empty) {
    const base = (state.storedMarks ?? state.selection.$from.marks()).filter((m) => m.type !== type);
    return tr.setStoredMarks([...base, type.create(markFor(caretTextColor(state), caret))]);
  }
  state.doc.nodesBetween(from, to, (node, pos, parent) => {
    if (!node.isText || !parent?.type.allowsMarkType(type)) return true;
    const start = Math.max(pos, from);
    const end = Math.min(pos + node.nodeSize, to);
    const current = node.marks.find((m) => m.type === type);
    tr.addMark(start, end, type.create(markFor(current ? (current.attrs as TextColorAttrs) : null, caret)));
    return false;
  });
  return tr;
}

export function applyColor(editor: Editor, color: string): void {
  const tr = applyTextStyle(editor.state, (mark, caret) => colorChoiceMark(color, mark, caret));
  if (tr) editor.view.dispatch(tr);
}

export function applyFontSize(editor: Editor, size: number): void {
  const tr = applyTextStyle(editor.state, (mark, caret) => sizeChoiceMark(size, mark, caret));
  if (tr) editor.view.dispatch(tr);
}

const WHITE_SPACE = /\s/;

/**
 * Inserts a link to an uploaded attachment at `pos`, with a space before it
 * when the preceding character is not white space and after it when the
 * following one is not; where no inline content is allowed a new paragraph
 * holds the link. Returns the position after the inserted link.
 */
export function insertAttachmentLink(editor: Editor, pos: number, fileName: string, url: string): number {
  const { state } = editor;
  const schema = state.schema;
  const link = schema.marks.link.create({ href: url });
  const clamped = Math.max(0, Math.min(pos, state.doc.content.size));
  const $pos = state.doc.resolve(clamped);
  const tr = state.tr;
  let after: number;
  if ($pos.parent.inlineContent && !$pos.parent.type.spec.code) {
    const before = $pos.parentOffset > 0 ? $pos.parent.textBetween($pos.parentOffset - 1, $pos.parentOffset, undefined, '\ufffc') : '';
    const next = $pos.parentOffset < $pos.parent.content.size ? $pos.parent.textBetween($pos.parentOffset, $pos.parentOffset + 1, undefined, '\ufffc') : '';
    const marks = $pos.marks().filter((m) => m.type.name !== 'link');
    let at = clamped;
    if (before !== '' && !WHITE_SPACE.test(before)) {
      tr.insert(at, schema.text(' ', marks));
      at += 1;
    }
    tr.insert(at, schema.text(fileName, [...marks, link]));
    at += fileName.length;
    if (next !== '' && !WHITE_SPACE.test(next)) {
      tr.insert(at, schema.text(' ', marks));
      at += 1;
    }
    after = at;
  } else {
    // No text here (an image, a table, between blocks): a paragraph of its own after the block.
    const blockEnd = $pos.depth > 0 ? $pos.after(1) : clamped;
    const paragraph = schema.nodes.paragraph.create(null, schema.text(fileName, [link]));
    tr.insert(blockEnd, paragraph);
    after = blockEnd + paragraph.nodeSize - 1;
  }
  tr.setSelection(TextSelection.create(tr.doc, after));
  editor.view.dispatch(tr.scrollIntoView());
  return after;
}
