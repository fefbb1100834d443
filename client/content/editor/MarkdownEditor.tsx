// The note editor view: a note body shown as rich text with its toolbar. It
// reads the Markdown into the document tree, reports every real change as new
// Markdown, and applies the editor style in effect for the note.

import { Suspense, lazy, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type MutableRefObject } from 'react';
import { EditorContent, useEditor, useEditorState, type Editor } from '@tiptap/react';
import { EditorState } from '@tiptap/pm/state';
import type { Node as PMNode } from '@tiptap/pm/model';
import { markdownToDoc } from '../body';
import { AttachmentMenu } from '../attachments/AttachmentMenu';
import { DOWNLOAD_FAILED_TEXT, downloadAttachment, type AttachmentReader } from '../attachments/read';
import { uploadAttachment as defaultUpload } from '../attachments/upload';
import { serviceOrigin } from '../../core/api';
import { openExternalUrl } from '../../core/platform/shareIntake';
import { ColumnMenu } from './ColumnMenu';
import { EditorToolbar } from './EditorToolbar';
import { DEFAULT_EDITOR_VIEW_PREFERENCES, type EditorViewPreferences } from './editorStyle';
import { styleVariables } from './styleVariables';
import { createBridge, type AttachmentTarget, type ColumnMenuRequest } from './extensions/bridge';
import { editorExtensions } from './extensions';
import { foldingKey } from './extensions/foldingView';
import { formatPainterKey } from './extensions/formatPainter';
import { focusTaskItem } from './extensions/hints';
import { PREFERENCES_CHANGED } from './extensions/numberingView';
import { createChangeReporter } from './changeReporter';
import { opensPreview } from './fileKind';
import { insertAttachmentLink } from './commands';
import './editor.css';

// The preview brings the PDF and DOCX machinery: load it when first needed.
const AttachmentPreview = lazy(() => import('../attachments/AttachmentPreview').then((m) => ({ default: m.AttachmentPreview })));

export const EDITOR_LABEL = 'Markdown 正文';
export const UPLOAD_FAILED_MESSAGE = '上传附件失败，请重试。';
export const DOWNLOAD_FAILED_MESSAGE = DOWNLOAD_FAILED_TEXT;

export interface UploadedAttachment {
  url: string;
  filename: string;
}

export interface MarkdownEditorProps {
  /** The body to show. A value that differs from the view's own Markdown is loaded without a change report. */
  markdown: string;
  /** Identifies the note (note id, client draft id, or a fixed id for a new note). A new id resets folding and the format painter. */
  documentId: string;
  /** The editor style in effect for this note, with `heading_collapse_level`. Defaults to the default preferences. */
  preferences?: EditorViewPreferences;
  /** Receives the new Markdown after each edit. */
  onChange?: (markdown: string) => void;
  /** A 1-based task item number to bring into view, or null. */
  focusTaskOrder?: number | null;
  /** Called after a focus request was handled (also when there is no such item). */
  onTaskFocused?: () => void;
  /** Receives the text of paste, image, upload and download failures. */
  onError?: (message: string) => void;
  /** Replaces the default attachment download (the share page passes its own). */
  attachmentDownload?: (attachmentId: string, fileName: string) => Promise<unknown>;
  /** Replaces the default attachment read (the share page passes its own). */
  attachmentRead?: AttachmentReader;
  /** Replaces the default upload of a chosen file (tests). */
  attachmentUpload?: (file: File) => Promise<UploadedAttachment>;
  /** Opens an http(s) address outside the application; defaults to the Android shell, else a new window. */
  openExternal?: (url: string) => void;
  /** No editing, no toolbar, no file chooser. */
  readOnly?: boolean;
  /** The public share page: the body colour and size of the style also apply to the whole body. */
  publicView?: boolean;
  className?: string;
  /** Called once the editor exists (and with null when it goes), for pages that drive it. */
  onEditor?: (editor: Editor | null) => void;
  /**
   * Set to a function that reports the view's current content through
   * `onChange` at once, keystrokes the view has not read from the page yet
   * included; a save calls it first so that it never misses the last ones.
   */
  flushRef?: MutableRefObject<(() => void) | null>;
}

// One object for every render: the editor compares its options by identity and
// would otherwise reconfigure the view on each render of the page around it.
const EDITOR_PROPS = {
  attributes: {
    role: 'textbox',
    'aria-multiline': 'true',
    'aria-label': EDITOR_LABEL,
    spellcheck: 'false',
    class: 'ml-editor-content',
  },
};

function defaultOpenExternal(url: string): void {
  void openExternalUrl(url)
    .then((opened) => {
      if (!opened) window.open(url, '_blank', 'noopener,noreferrer');
    })
    .catch(() => window.open(url, '_blank', 'noopener,noreferrer'));
}

function errorText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

function safeServiceOrigin(): string {
  try {
    return serviceOrigin();
  } catch {
    return '';
  }
}

export function MarkdownEditor(props: MarkdownEditorProps) {
  const {
    markdown,
    documentId,
    preferences = DEFAULT_EDITOR_VIEW_PREFERENCES,
    focusTaskOrder = null,
    readOnly = false,
    className,
  } = props;

  const propsRef = useRef(props);
  propsRef.current = props;

  const bridge = useMemo(() => createBridge(), []);
  bridge.prefs = preferences;
  bridge.onError = (message) => propsRef.current.onError?.(message);
  bridge.openExternal = (url) => (propsRef.current.openExternal ?? defaultOpenExternal)(url);

  const [preview, setPreview] = useState<AttachmentTarget | null>(null);
  const [menu, setMenu] = useState<{ target: AttachmentTarget; x: number; y: number } | null>(null);
  const [columnMenu, setColumnMenu] = useState<ColumnMenuRequest | null>(null);
  const [uploading, setUploading] = useState(false);

  const download = useCallback(async (target: AttachmentTarget) => {
    const { attachmentDownload, attachmentRead, onError } = propsRef.current;
    try {
      if (attachmentDownload) await attachmentDownload(target.id, target.fileName);
      else await downloadAttachment(target.id, target.fileName, { read: attachmentRead });
    } catch (error) {
      onError?.(errorText(error, DOWNLOAD_FAILED_MESSAGE));
    }
  }, []);

  bridge.openAttachment = (target) => {
    if (opensPreview(target.fileName)) setPreview(target);
    else void download(target);
  };
  bridge.openAttachmentMenu = (target, x, y) => setMenu({ target, x, y });
  bridge.openColumnMenu = (request) => setColumnMenu(request);
  if (!bridge.serviceOrigin) bridge.serviceOrigin = safeServiceOrigin();

  const reporter = useMemo(() => createChangeReporter((md) => propsRef.current.onChange?.(md)), []);

  const extensions = useMemo(() => editorExtensions(bridge), [bridge]);
  const editor = useEditor(
    {
      extensions,
      editable: !readOnly && !uploading,
      immediatelyRender: true,
      shouldRerenderOnTransaction: false,
      enableContentCheck: false,
      editorProps: EDITOR_PROPS,
      // Appended transactions may change the document after a selection-only one,
      // so the document itself is compared (an unchanged one is the same object).
      onTransaction: ({ editor: e }) => reporter.changed(e.state.doc),
    },
    [],
  );

  useEffect(() => {
    props.onEditor?.(editor);
    return () => props.onEditor?.(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editor]);

  // Loading. A body that differs from the view's own Markdown is loaded without a
  // change report: for another document into a fresh editor state (history,
  // folding and format painter start over), for the same document outside the
  // undo history. A new document id with the same body (a new note that just got
  // its id on the first save) keeps the document and the caret but starts a fresh
  // state: folding, format painter and undo history reset, so that undo can never
  // carry one note's edits into another that happens to hold the same text.
  const loadedIdRef = useRef<string | null>(null);
  const [stateEpoch, setStateEpoch] = useState(0);
  useLayoutEffect(() => {
    if (!editor || editor.isDestroyed) return;
    reporter.flush();
    const newDocument = loadedIdRef.current !== documentId;
    const newBody = markdown !== reporter.lastMarkdown() || loadedIdRef.current === null;
    loadedIdRef.current = documentId;
    if (!newBody) {
      if (newDocument) {
        const { doc, selection, plugins } = editor.state;
        editor.view.updateState(EditorState.create({ doc, selection, plugins }));
        setStateEpoch((n) => n + 1);
      }
      return;
    }
    const doc: PMNode = markdownToDoc(markdown, editor.schema);
    reporter.loading(() => {
      if (newDocument) {
        const state = EditorState.create({ doc, plugins: editor.state.plugins });
        editor.view.updateState(state);
        setStateEpoch((n) => n + 1);
      } else {
        const tr = editor.state.tr
          .replaceWith(0, editor.state.doc.content.size, doc.content)
          .setMeta('addToHistory', false)
          .setMeta('preventUpdate', true);
        editor.view.dispatch(tr);
      }
    });
    reporter.loaded(editor.state.doc, markdown);
    // Fill the writer's cache while the page is idle, not on the first keystroke.
    const loadedDoc = editor.state.doc;
    const idle = window.requestIdleCallback ?? ((fn: () => void) => window.setTimeout(fn, 50));
    const cancel = window.cancelIdleCallback ?? window.clearTimeout;
    const handle = idle(() => {
      if (!editor.isDestroyed && editor.state.doc === loadedDoc) reporter.warm(loadedDoc);
    });
    return () => cancel(handle);
  }, [editor, documentId, markdown, reporter]);

  // Report pending changes before the view goes away.
  useEffect(() => () => reporter.flush(), [reporter]);

  const flushRef = props.flushRef;
  useEffect(() => {
    if (!flushRef) return;
    const flush = () => {
      if (!editor || editor.isDestroyed) return;
      // Text the browser has put into the page but the view has not read yet
      // (its DOM observer runs later) becomes a transaction now.
      (editor.view as unknown as { domObserver?: { flush(): void } }).domObserver?.flush();
      reporter.changed(editor.state.doc);
      reporter.flush();
    };
    flushRef.current = flush;
    return () => {
      if (flushRef.current === flush) flushRef.current = null;
    };
  }, [flushRef, editor, reporter]);

  useEffect(() => {
    if (!editor || editor.isDestroyed) return;
    const editable = !readOnly && !uploading;
    if (editor.isEditable !== editable) editor.setEditable(editable, false);
    if (readOnly) editor.view.dispatch(editor.state.tr.setMeta(formatPainterKey, { mode: 'off', format: null }));
  }, [editor, readOnly, uploading]);

  // Preference changes redraw numbering and folding.
  const firstPrefs = useRef(true);
  useEffect(() => {
    if (firstPrefs.current) {
      firstPrefs.current = false;
      return;
    }
    if (editor && !editor.isDestroyed) editor.view.dispatch(editor.state.tr.setMeta(PREFERENCES_CHANGED, true));
  }, [editor, preferences]);

  useEffect(() => {
    if (!editor || editor.isDestroyed || focusTaskOrder === null || focusTaskOrder === undefined) return;
    return focusTaskItem(editor.view, focusTaskOrder, () => propsRef.current.onTaskFocused?.());
  }, [editor, focusTaskOrder, stateEpoch]);

  const fileInputRef = useRef<HTMLInputElement>(null);
  const chooseFiles = useCallback(() => {
    if (readOnly || uploading) return;
    fileInputRef.current?.click();
  }, [readOnly, uploading]);

  const uploadFiles = useCallback(
    async (files: File[]) => {
      if (!editor || files.length === 0) return;
      const upload = propsRef.current.attachmentUpload ?? ((file: File) => defaultUpload(file));
      let pos = editor.state.selection.to;
      setUploading(true);
      editor.setEditable(false, false);
      try {
        for (const file of files) {
          const answer = await upload(file);
          if (editor.isDestroyed) return;
          pos = insertAttachmentLink(editor, pos, answer.filename, answer.url);
        }
      } catch (error) {
        propsRef.current.onError?.(errorText(error, UPLOAD_FAILED_MESSAGE));
      } finally {
        setUploading(false);
      }
    },
    [editor],
  );

  const style = useMemo(() => styleVariables(preferences) as CSSProperties, [preferences]);
  const painter = useEditorState({
    editor,
    selector: ({ editor: e }) => (e ? (formatPainterKey.getState(e.state)?.mode ?? 'off') : 'off'),
  });
  const foldMode = useEditorState({
    editor,
    selector: ({ editor: e }) => (e ? Boolean(foldingKey.getState(e.state)?.foldMode) : false),
  });

  const classes = ['ml-editor', readOnly ? 'ml-editor-readonly' : '', props.publicView ? 'ml-editor-public' : '', painter !== 'off' ? 'ml-painter-active' : '', foldMode ? 'ml-fold-mode' : '', className ?? '']
    .filter(Boolean)
    .join(' ');

  return (
    <div className={classes} style={style} data-state-epoch={stateEpoch}>
      {!readOnly && editor && (
        <EditorToolbar
          editor={editor}
          bridge={bridge}
          uploading={uploading}
          onInsertAttachment={chooseFiles}
        />
      )}
      {!readOnly && (
        <input
          ref={fileInputRef}
          type="file"
          multiple
          aria-label="选择附件"
          className="ml-file-input"
          tabIndex={-1}
          onChange={(event) => {
            const files = Array.from(event.target.files ?? []);
            event.target.value = '';
            void uploadFiles(files);
          }}
        />
      )}
      <EditorContent editor={editor} className="ml-editor-body" />
      {preview && (
        <Suspense fallback={null}>
          <AttachmentPreview
            attachmentId={preview.id}
            fileName={preview.fileName}
            read={props.attachmentRead}
            download={props.attachmentDownload}
            onError={(message) => propsRef.current.onError?.(message)}
            onClose={() => setPreview(null)}
          />
        </Suspense>
      )}
      {menu && (
        <AttachmentMenu
          x={menu.x}
          y={menu.y}
          onSaveAs={() => {
            const target = menu.target;
            setMenu(null);
            void download(target);
          }}
          onClose={() => setMenu(null)}
        />
      )}
      {columnMenu && editor && <ColumnMenu editor={editor} request={columnMenu} onClose={() => setColumnMenu(null)} />}
    </div>
  );
}
