// The note body on the note page: the rich-text editor view, loaded on
// demand so that the main window becomes usable before the editor's code
// (and its Markdown, table and attachment machinery) has arrived. The main
// window preloads it once idle, so that the editor opens also after the
// connection was lost; a failed load offers "重试" instead of blanking the page.

import type { MarkdownEditorProps } from '../content/editor/MarkdownEditor';
import { Spinner } from '../ui/icons';
import { ChunkView, lazyChunk } from './lazyChunk';

const editorChunk = lazyChunk<MarkdownEditorProps>(() =>
  import('../content/editor/MarkdownEditor').then((m) => m.MarkdownEditor),
);

/** Fetches the editor's code ahead of need; a failure is left for the editor's own load to show. */
export function preloadBodyEditor(): void {
  editorChunk.preload().catch(() => {});
}

export function BodyEditor(props: MarkdownEditorProps) {
  return (
    <ChunkView
      chunk={editorChunk}
      props={props}
      loading={
        <div className="ml-editor-loading" role="status">
          <Spinner size={14} /> 正在打开编辑器…
        </div>
      }
    />
  );
}
