// The note body on the note page: the rich-text editor view, loaded on
// demand so that the main window becomes usable before the editor's code
// (and its Markdown, table and attachment machinery) has arrived.

import { lazy, Suspense } from 'react';
import type { MarkdownEditorProps } from '../content/editor/MarkdownEditor';
import { Spinner } from '../browse/icons';

const MarkdownEditor = lazy(() =>
  import('../content/editor/MarkdownEditor').then((m) => ({ default: m.MarkdownEditor })),
);

export function BodyEditor(props: MarkdownEditorProps) {
  return (
    <Suspense
      fallback={
        <div className="ml-editor-loading" role="status">
          <Spinner size={14} /> 正在打开编辑器…
        </div>
      }
    >
      <MarkdownEditor {...props} />
    </Suspense>
  );
}
