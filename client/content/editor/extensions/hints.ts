// Two small view-only aids: the due-date hint after "@" in a task item, and
// the highlight of a task item brought into view by number.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import type { Node as PMNode } from '@tiptap/pm/model';

export const TASK_HIGHLIGHT_MS = 2400;

function dueHintDecorations(state: EditorState, editable: boolean): DecorationSet | null {
  if (!editable) return null;
  const { selection } = state;
  if (!selection.empty) return null;
  const { $from } = selection;
  const parent = $from.parent;
  if (!parent.isTextblock || parent.type.spec.code) return null;
  if ($from.marks().some((m) => m.type.name === 'code')) return null;
  let inTask = false;
  for (let d = $from.depth; d > 0; d -= 1) {
    if ($from.node(d).type.name === 'taskItem') {
      inTask = true;
      break;
    }
  }
  if (!inTask) return null;
  const before = parent.textBetween(0, $from.parentOffset, undefined, '\ufffc');
  if (!before.endsWith('@')) return null;
  const after = parent.textBetween($from.parentOffset, parent.content.size, undefined, '\ufffc');
  if (after.toLowerCase().startsWith('due(')) return null;
  const hint = Decoration.widget(
    $from.pos,
    () => {
      const span = document.createElement('span');
      span.className = 'ml-due-hint';
      span.textContent = 'due(YYYY-MM-DD)';
      span.contentEditable = 'false';
      span.setAttribute('aria-hidden', 'true');
      return span;
    },
    { side: 1, key: 'due-hint', ignoreSelection: true },
  );
  return DecorationSet.create(state.doc, [hint]);
}

/** Position of the n-th task item (1-based, all task items in reading order), or null. */
export function taskItemPosition(doc: PMNode, order: number): number | null {
  if (!(order >= 1)) return null;
  let seen = 0;
  let found: number | null = null;
  doc.descendants((node, pos) => {
    if (found !== null) return false;
    if (node.type.name === 'taskItem') {
      seen += 1;
      if (seen === order) {
        found = pos;
        return false;
      }
    }
    return !node.isTextblock;
  });
  return found;
}

export const taskHighlightKey = new PluginKey<number | null>('mlTaskHighlight');

export function createHintsExtension() {
  return Extension.create({
    name: 'mlHints',
    addProseMirrorPlugins() {
      const editor = this.editor;
      return [
        new Plugin({
          key: new PluginKey('mlDueHint'),
          props: {
            decorations: (state) => dueHintDecorations(state, editor.isEditable),
          },
        }),
        new Plugin<number | null>({
          key: taskHighlightKey,
          state: {
            init: () => null,
            apply: (tr, value) => {
              const meta = tr.getMeta(taskHighlightKey) as { pos: number | null } | undefined;
              if (meta) return meta.pos;
              if (value === null || !tr.docChanged) return value;
              const mapped = tr.mapping.mapResult(value);
              return mapped.deleted ? null : mapped.pos;
            },
          },
          props: {
            decorations: (state) => {
              const pos = taskHighlightKey.getState(state);
              if (pos === null || pos === undefined) return null;
              const node = state.doc.nodeAt(pos);
              if (!node || node.type.name !== 'taskItem') return null;
              return DecorationSet.create(state.doc, [Decoration.node(pos, pos + node.nodeSize, { class: 'ml-task-focus' })]);
            },
          },
        }),
      ];
    },
  });
}

/**
 * Brings the n-th task item into the middle of the view and highlights it for
 * 2400 ms. Calls `done` afterwards, also when there is no such item.
 */
export function focusTaskItem(view: EditorView, order: number, done: () => void): () => void {
  const pos = taskItemPosition(view.state.doc, order);
  if (pos === null) {
    done();
    return () => {};
  }
  const dom = view.nodeDOM(pos);
  if (dom instanceof HTMLElement) dom.scrollIntoView({ block: 'center', behavior: 'auto' });
  view.dispatch(view.state.tr.setMeta(taskHighlightKey, { pos }).setMeta('addToHistory', false));
  const timer = window.setTimeout(() => {
    if (!view.isDestroyed) view.dispatch(view.state.tr.setMeta(taskHighlightKey, { pos: null }).setMeta('addToHistory', false));
    done();
  }, TASK_HIGHLIGHT_MS);
  return () => window.clearTimeout(timer);
}
