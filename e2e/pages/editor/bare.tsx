// Baseline for the editor benchmark: a bare TipTap editor with the default
// StarterKit whose update callback only notes the time (no serialisation at
// all, the strictest baseline). It receives the same body,
// turned into HTML through the body schema (what StarterKit does not know,
// such as tables and task items, it keeps as plain blocks).

import { Editor } from '@tiptap/core';
import StarterKit from '@tiptap/starter-kit';
import { DOMSerializer } from '@tiptap/pm/model';
import { bodySchema, markdownToDoc } from '../../../client/content/body';

export interface BarePageDriver {
  /** Turns a body into HTML (not timed by the benchmark). */
  prepare(markdown: string): string;
  load(html: string): void;
  editor: Editor;
  reports: number;
  lastReportAt: number;
}

declare global {
  interface Window {
    barePage: BarePageDriver;
  }
}

const editor = new Editor({
  element: document.getElementById('root')!,
  extensions: [StarterKit],
  onUpdate: () => {
    window.barePage.reports += 1;
    window.barePage.lastReportAt = performance.now();
  },
});

window.barePage = {
  prepare(markdown) {
    const doc = markdownToDoc(markdown);
    const fragment = DOMSerializer.fromSchema(bodySchema()).serializeFragment(doc.content);
    const box = document.createElement('div');
    box.appendChild(fragment);
    return box.innerHTML;
  },
  load(html) {
    editor.commands.setContent(html, { emitUpdate: false });
  },
  editor,
  reports: 0,
  lastReportAt: 0,
};
