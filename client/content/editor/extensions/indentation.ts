// The indent buttons and the list keys. Inside a nested list the current item
// moves one level; otherwise every top-level paragraph, heading and list that
// the selection touches changes its `indent` by one (0..8).

import { Extension } from '@tiptap/core';
import type { EditorState, Transaction } from '@tiptap/pm/state';
import { liftListItem, sinkListItem } from '@tiptap/pm/schema-list';
import type { NodeType } from '@tiptap/pm/model';
import { INDENTABLE_NODES, clampIndent } from '../../body';

const LISTS = new Set(['bulletList', 'orderedList', 'taskList']);
const INDENTABLE = new Set<string>(INDENTABLE_NODES);

/** The item type of the innermost list around the selection when that list is nested, else null. */
function nestedListItemType(state: EditorState): NodeType | null {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d -= 1) {
    const node = $from.node(d);
    if (LISTS.has(node.type.name)) {
      if (d === 1) return null;
      const item = $from.node(d + 1);
      return item ? item.type : null;
    }
  }
  return null;
}

export function changeIndent(direction: 1 | -1) {
  return (state: EditorState, dispatch?: (tr: Transaction) => void): boolean => {
    const itemType = nestedListItemType(state);
    if (itemType) {
      return direction > 0 ? sinkListItem(itemType)(state, dispatch) : liftListItem(itemType)(state, dispatch);
    }
    const { doc, selection } = state;
    const first = doc.resolve(selection.from).index(0);
    const last = doc.resolve(selection.to).index(0);
    const tr = state.tr;
    let changed = false;
    let pos = 0;
    for (let i = 0; i < doc.childCount; i += 1) {
      const node = doc.child(i);
      if (i >= first && i <= last && INDENTABLE.has(node.type.name)) {
        const now = clampIndent(node.attrs.indent);
        const next = clampIndent(now + direction);
        if (next !== now) {
          tr.setNodeMarkup(pos, undefined, { ...node.attrs, indent: next });
          changed = true;
        }
      }
      if (i > last) break;
      pos += node.nodeSize;
    }
    if (!changed) return false;
    if (dispatch) dispatch(tr.scrollIntoView());
    return true;
  };
}

function inListItem(state: EditorState): boolean {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d -= 1) {
    const name = $from.node(d).type.name;
    if (name === 'listItem' || name === 'taskItem') return true;
    if (name === 'tableCell' || name === 'tableHeader') return false;
  }
  return false;
}

/** Tab and Shift-Tab inside list items never move the focus out of the editor. */
export const ListTabKeys = Extension.create({
  name: 'mlListTabKeys',
  priority: 50,
  addKeyboardShortcuts() {
    return {
      Tab: () => inListItem(this.editor.state),
      'Shift-Tab': () => inListItem(this.editor.state),
    };
  },
});
