// Shows heading numbers and ordered-list numbers as node decorations (a data
// attribute that the style sheet prints before the node). The document is not
// changed. A change to the text of plain blocks only maps the numbers; any
// other change recomputes them with a walk over the document, and the
// decoration set is only rebuilt when some number actually changed.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import type { Node as PMNode } from '@tiptap/pm/model';
import { computeNumbers, type NumberLabel } from '../numbering';
import type { EditorBridge } from './bridge';
import { onlyPlainTextblocksChanged } from './textOnlyChange';

export const numberingKey = new PluginKey<NumberingState>('mlNumbering');

/** Meta set on a transaction when the preferences changed and numbers must be redrawn. */
export const PREFERENCES_CHANGED = 'mlPreferencesChanged';

interface NumberingState {
  headings: NumberLabel[];
  items: NumberLabel[];
  decorations: DecorationSet;
}

/** Whether `next` holds the labels of `previous` at the positions the change moved them to. */
function sameLabels(previous: NumberLabel[], next: NumberLabel[], tr: Transaction): boolean {
  if (previous.length !== next.length) return false;
  for (let i = 0; i < previous.length; i += 1) {
    if (previous[i].label !== next[i].label || tr.mapping.map(previous[i].pos, 1) !== next[i].pos) return false;
  }
  return true;
}

function build(doc: PMNode, headings: NumberLabel[], items: NumberLabel[]): DecorationSet {
  const decos: Decoration[] = [];
  for (const { pos, label } of headings) {
    const node = doc.nodeAt(pos);
    if (node) decos.push(Decoration.node(pos, pos + node.nodeSize, { 'data-heading-number': label }));
  }
  for (const { pos, label } of items) {
    const node = doc.nodeAt(pos);
    if (node) decos.push(Decoration.node(pos, pos + node.nodeSize, { 'data-list-number': label }));
  }
  return DecorationSet.create(doc, decos);
}

function compute(state: EditorState, bridge: EditorBridge, previous: NumberingState | null, tr?: Transaction): NumberingState {
  const { headings, listItems } = computeNumbers(state.doc, bridge.prefs.heading_numbering ?? null);
  if (previous && tr && sameLabels(previous.headings, headings, tr) && sameLabels(previous.items, listItems, tr)) {
    // Same numbers in the same order: the nodes moved at most, so mapping suffices.
    return { headings, items: listItems, decorations: previous.decorations.map(tr.mapping, tr.doc) };
  }
  return { headings, items: listItems, decorations: build(state.doc, headings, listItems) };
}

export function createNumberingExtension(bridge: EditorBridge) {
  return Extension.create({
    name: 'mlNumbering',
    addProseMirrorPlugins() {
      return [
        new Plugin<NumberingState>({
          key: numberingKey,
          state: {
            init: (_config, state) => compute(state, bridge, null),
            apply: (tr, value, _old, state) => {
              if (tr.getMeta(PREFERENCES_CHANGED)) return compute(state, bridge, null);
              if (!tr.docChanged) return value;
              if (onlyPlainTextblocksChanged(tr)) {
                // No heading or list was touched: the numbers stay, at mapped positions.
                const move = (labels: NumberLabel[]) => labels.map(({ pos, label }) => ({ pos: tr.mapping.map(pos, 1), label }));
                return { headings: move(value.headings), items: move(value.items), decorations: value.decorations.map(tr.mapping, tr.doc) };
              }
              return compute(state, bridge, value, tr);
            },
          },
          props: {
            decorations: (state) => numberingKey.getState(state)?.decorations,
          },
        }),
      ];
    },
  });
}
