// Typing behaviour: the text-style mark given to newly typed text, and the
// input-method guard that puts the caret back where a composition should have
// left it when the browser or the input method moves it elsewhere.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { GapCursor } from '@tiptap/pm/gapcursor';
import type { EditorView } from '@tiptap/pm/view';
import type { Mark, Node as PMNode } from '@tiptap/pm/model';
import type { TextColorAttrs } from '../../body';
import { sameTextColor, typedTextMark } from '../textStyleRules';
import type { EditorBridge } from './bridge';

/** How long after a composition ended its late changes still count as part of it. */
export const COMPOSITION_TAIL_MS = 100;
/** How long the guard keeps watching selection-only changes after a good landing. */
export const COMPOSITION_WATCH_MS = 500;

export const imeGuardKey = new PluginKey('mlImeGuard');

interface Composition {
  composing: boolean;
  endedAt: number;
  /** Where the caret should be, mapped through every change since the composition started. */
  expected: number | null;
  /** The (up to) four characters after the caret when the composition started. */
  after: string;
  watchUntil: number;
}

function textAfter(doc: PMNode, pos: number, length: number): string {
  const $pos = doc.resolve(pos);
  const end = Math.min($pos.end(), pos + length);
  return end > pos ? doc.textBetween(pos, end, '\n', '\ufffc') : '';
}

function headingLevelAt(state: EditorState): number | null {
  const parent = state.selection.$from.parent;
  return parent.type.name === 'heading' ? (parent.attrs.level as number) : null;
}

function caretTextColor(state: EditorState): Mark | null {
  const type = state.schema.marks.textColor;
  const marks = state.storedMarks ?? state.selection.$from.marks();
  return marks.find((m) => m.type === type) ?? null;
}

/** Sets the stored marks so that the text about to be typed gets the right text-style mark. */
function prepareTypedMark(state: EditorState, bridge: EditorBridge): Transaction | null {
  const type = state.schema.marks.textColor;
  const { $from } = state.selection;
  if (!type || !$from.parent.type.allowsMarkType(type) || $from.parent.type.spec.code) return null;
  const current = caretTextColor(state);
  const wanted: TextColorAttrs = typedTextMark(bridge.prefs, headingLevelAt(state), current ? (current.attrs as TextColorAttrs) : null);
  if (current && sameTextColor(current.attrs as TextColorAttrs, wanted)) return null;
  const base = (state.storedMarks ?? $from.marks()).filter((m) => m.type !== type);
  return state.tr.setStoredMarks([...base, type.create(wanted)]);
}

/**
 * Text typed at a gap caret (between two blocks, say after a table) starts a
 * new paragraph there, with the mark any typed text gets.
 */
function typeAtGap(view: EditorView, text: string, bridge: EditorBridge): boolean {
  const paragraph = view.state.schema.nodes.paragraph;
  const textColor = view.state.schema.marks.textColor;
  if (!paragraph) return false;
  const pos = view.state.selection.from;
  const marks = textColor ? [textColor.create(typedTextMark(bridge.prefs, null, null))] : [];
  const tr = view.state.tr.insert(pos, paragraph.create(null, view.state.schema.text(text, marks)));
  if (tr.doc.eq(view.state.doc)) return false;
  tr.setSelection(TextSelection.create(tr.doc, pos + 1 + text.length));
  view.dispatch(tr.scrollIntoView());
  return true;
}

export function createTypingExtension(bridge: EditorBridge) {
  const composition: Composition = { composing: false, endedAt: -Infinity, expected: null, after: '', watchUntil: 0 };
  const inTail = () => composition.composing || performance.now() - composition.endedAt < COMPOSITION_TAIL_MS;

  return Extension.create({
    name: 'mlTyping',
    priority: 1000,
    addProseMirrorPlugins() {
      const typingStyle = new Plugin({
        key: new PluginKey('mlTypingStyle'),
        props: {
          handleDOMEvents: {
            // Text inserted without a key press (an input method's commit, an
            // automation's insertText) reaches a gap caret as a DOM change
            // the editor would read as an unstyled paragraph.
            beforeinput: (view, event) => {
              if (!(view.state.selection instanceof GapCursor) || event.inputType !== 'insertText' || !event.data) return false;
              if (!view.editable || view.composing) return false;
              if (!typeAtGap(view, event.data, bridge)) return false;
              event.preventDefault();
              return true;
            },
          },
          handleTextInput: (view, _from, _to, text) => {
            if (!view.editable || inTail() || view.composing) return false;
            if (view.state.selection instanceof GapCursor) return typeAtGap(view, text, bridge);
            const tr = prepareTypedMark(view.state, bridge);
            if (tr) view.dispatch(tr.setMeta('addToHistory', false));
            // Let the default insertion (and the input rules) run with the prepared marks.
            return false;
          },
        },
      });

      const imeGuard = new Plugin({
        key: imeGuardKey,
        props: {
          handleDOMEvents: {
            compositionstart: (view) => {
              const head = view.state.selection.head;
              composition.composing = true;
              composition.expected = head;
              composition.after = textAfter(view.state.doc, head, 4);
              composition.watchUntil = 0;
              return false;
            },
            compositionend: () => {
              composition.composing = false;
              composition.endedAt = performance.now();
              return false;
            },
            mousedown: () => {
              composition.watchUntil = 0;
              return false;
            },
            pointerdown: () => {
              composition.watchUntil = 0;
              return false;
            },
            keydown: (view, event) => {
              if (!composition.composing && !view.composing && !event.isComposing) composition.watchUntil = 0;
              return false;
            },
          },
        },
        appendTransaction: (transactions, _oldState, newState) => {
          if (composition.expected === null) return null;
          const now = performance.now();
          const changed = transactions.some((tr) => tr.docChanged);
          if (changed) {
            if (!inTail()) {
              composition.expected = null;
              return null;
            }
            let expected = composition.expected;
            for (const tr of transactions) expected = tr.mapping.map(expected, 1);
            composition.expected = expected;
          } else if (!(now < composition.watchUntil && transactions.some((tr) => tr.selectionSet))) {
            return null;
          }
          const expected = composition.expected;
          if (expected === null || expected > newState.doc.content.size) return null;
          const { selection } = newState;
          if (selection.empty && selection.head === expected) {
            if (changed) composition.watchUntil = now + COMPOSITION_WATCH_MS;
            return null;
          }
          if (!newState.doc.resolve(expected).parent.isTextblock) return null;
          if (!textAfter(newState.doc, expected, composition.after.length).startsWith(composition.after)) return null;
          return newState.tr.setSelection(TextSelection.create(newState.doc, expected)).setMeta(imeGuardKey, 'restore');
        },
      });

      return [typingStyle, imeGuard];
    },
  });
}
