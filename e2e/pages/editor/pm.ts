// Baseline for the editor benchmark: a bare ProseMirror view (prosemirror-view
// with the base key bindings and no plugin, no React) over the body schema, so
// that it shows the very same document as the note editor view. Its change
// callback only notes the time.

import { EditorState, TextSelection } from '@tiptap/pm/state';
import { EditorView } from '@tiptap/pm/view';
import { keymap } from '@tiptap/pm/keymap';
import { baseKeymap } from '@tiptap/pm/commands';
import type { Node as PMNode } from '@tiptap/pm/model';
import { markdownToDoc } from '../../../client/content/body';

export interface PmPageDriver {
  /** Reads a body into a document (not timed by the benchmark). */
  prepare(markdown: string): PMNode;
  load(doc: PMNode): void;
  /** Puts the caret at a position and focuses the view. */
  caretAt(pos: number): void;
  view: EditorView;
  reports: number;
  lastReportAt: number;
}

declare global {
  interface Window {
    pmPage: PmPageDriver;
  }
}

const plugins = [keymap(baseKeymap)];
const view: EditorView = new EditorView(document.getElementById('root')!, {
  state: EditorState.create({ doc: markdownToDoc(''), plugins }),
  dispatchTransaction(tr) {
    view.updateState(view.state.apply(tr));
    if (tr.docChanged) {
      window.pmPage.reports += 1;
      window.pmPage.lastReportAt = performance.now();
    }
  },
});

window.pmPage = {
  prepare: (markdown) => markdownToDoc(markdown),
  load(doc) {
    view.updateState(EditorState.create({ doc, plugins }));
  },
  caretAt(pos) {
    view.dispatch(view.state.tr.setSelection(TextSelection.create(view.state.doc, pos)));
    view.focus();
  },
  view,
  reports: 0,
  lastReportAt: 0,
};
