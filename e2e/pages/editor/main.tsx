// A page that mounts the note editor alone, for browser tests and the editor
// benchmark. It exposes a small driver on `window.editorPage`.

import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import type { Editor } from '@tiptap/react';
import { MarkdownEditor } from '../../../client/content/editor';
import { DEFAULT_EDITOR_VIEW_PREFERENCES, type EditorViewPreferences } from '../../../client/content/editor/editorStyle';

export interface EditorPageDriver {
  load(markdown: string, documentId?: string): void;
  setPreferences(prefs: Partial<EditorViewPreferences>): void;
  setReadOnly(readOnly: boolean): void;
  focusTask(order: number | null): void;
  reports: string[];
  errors: string[];
  taskFocused: number;
  lastReportAt: number;
  editor: Editor | null;
}

declare global {
  interface Window {
    editorPage: EditorPageDriver;
  }
}

const driver: EditorPageDriver = {
  load: () => {},
  setPreferences: () => {},
  setReadOnly: () => {},
  focusTask: () => {},
  reports: [],
  errors: [],
  taskFocused: 0,
  lastReportAt: 0,
  editor: null,
};
window.editorPage = driver;

function Harness() {
  const [doc, setDoc] = useState({ markdown: '', id: 'doc-0' });
  const [prefs, setPrefs] = useState<EditorViewPreferences>(DEFAULT_EDITOR_VIEW_PREFERENCES);
  const [readOnly, setReadOnly] = useState(false);
  const [focusTaskOrder, setFocusTaskOrder] = useState<number | null>(null);

  driver.load = (markdown, documentId) => setDoc((d) => ({ markdown, id: documentId ?? d.id }));
  driver.setPreferences = (p) => setPrefs((old) => ({ ...old, ...p }));
  driver.setReadOnly = setReadOnly;
  driver.focusTask = setFocusTaskOrder;

  return (
    <MarkdownEditor
      markdown={doc.markdown}
      documentId={doc.id}
      preferences={prefs}
      readOnly={readOnly}
      focusTaskOrder={focusTaskOrder}
      onTaskFocused={() => {
        driver.taskFocused += 1;
        setFocusTaskOrder(null);
      }}
      onChange={(markdown) => {
        driver.reports.push(markdown);
        driver.lastReportAt = performance.now();
        setDoc((d) => ({ ...d, markdown }));
      }}
      onError={(message) => driver.errors.push(message)}
      attachmentUpload={async (file) => ({ url: `/api/attachments/00000000-0000-4000-8000-${String(file.size).padStart(12, '0')}`, filename: file.name })}
      onEditor={(editor) => {
        driver.editor = editor;
      }}
    />
  );
}

createRoot(document.getElementById('root')!).render(<Harness />);
