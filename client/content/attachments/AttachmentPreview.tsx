import { useEffect, useRef, useState } from 'react';
import { renderDocx } from './docxPreview';
import { isCancellation } from './errors';
import { previewKindOf } from './fileTypes';
import { PREVIEW_FAILED_TEXT, PREVIEW_LOADING_TEXT, PREVIEW_UNSUPPORTED_TEXT } from './previewTexts';
import { renderPdfPages } from './pdfPreview';
import { DOWNLOAD_FAILED_TEXT, downloadAttachment, readAttachmentBytes, type AttachmentReader } from './read';
import './attachments.css';

export { DOWNLOAD_FAILED_TEXT, PREVIEW_FAILED_TEXT, PREVIEW_LOADING_TEXT, PREVIEW_UNSUPPORTED_TEXT };

export interface AttachmentPreviewProps {
  readonly attachmentId: string;
  readonly fileName: string;
  /** Replaces the default read (the share pages pass their own). */
  readonly read?: AttachmentReader;
  /** Replaces the default download (the share pages pass their own). */
  readonly download?: (attachmentId: string, fileName: string) => Promise<unknown>;
  /** Receives the text of a failed download. */
  readonly onError: (message: string) => void;
  readonly onClose: () => void;
}

type PreviewState = { readonly phase: 'loading' } | { readonly phase: 'ready' } | { readonly phase: 'failed'; readonly message: string };

function failureText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

/**
 * The preview dialog of a PDF or DOCX attachment. Closing it, or showing another
 * attachment in it, cancels the reading and rendering in progress.
 */
export function AttachmentPreview(props: AttachmentPreviewProps) {
  const { attachmentId, fileName, read, download, onError, onClose } = props;
  const kind = previewKindOf(fileName);
  const supported = kind === 'pdf' || kind === 'docx';
  const [state, setState] = useState<PreviewState>({ phase: 'loading' });
  const contentRef = useRef<HTMLDivElement>(null);
  const closeRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    closeRef.current?.focus();
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);

  useEffect(() => {
    const host = contentRef.current;
    if (!supported || !host) return;
    const controller = new AbortController();
    const signal = controller.signal;
    host.replaceChildren();
    setState({ phase: 'loading' });
    (async () => {
      const file = await readAttachmentBytes(attachmentId, { signal, read });
      if (kind === 'pdf') {
        await renderPdfPages(file.bytes, host, signal);
      } else {
        const fragment = await renderDocx(file.bytes, host.ownerDocument, signal);
        const page = host.ownerDocument.createElement('div');
        page.className = 'attachment-preview-docx';
        page.appendChild(fragment);
        host.appendChild(page);
      }
      if (!signal.aborted) setState({ phase: 'ready' });
    })().catch((error: unknown) => {
      if (signal.aborted || isCancellation(error)) return;
      setState({ phase: 'failed', message: failureText(error, PREVIEW_FAILED_TEXT) });
    });
    return () => {
      controller.abort();
      host.replaceChildren();
    };
  }, [attachmentId, fileName, kind, supported, read]);

  const onDownload = () => {
    const run = download ?? ((id: string, name: string) => downloadAttachment(id, name, { read }));
    run(attachmentId, fileName).catch((error: unknown) => {
      if (!isCancellation(error)) onError(failureText(error, DOWNLOAD_FAILED_TEXT));
    });
  };

  return (
    <div
      className="attachment-preview-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div className="attachment-preview" role="dialog" aria-modal="true" aria-label={`附件预览：${fileName}`}>
        <div className="attachment-preview-header">
          <span className="attachment-preview-name" title={fileName}>
            {fileName}
          </span>
          <button type="button" onClick={onDownload}>
            下载附件
          </button>
          <button type="button" ref={closeRef} onClick={onClose}>
            关闭预览
          </button>
        </div>
        <div className="attachment-preview-body">
          {!supported && <p className="attachment-preview-status">{PREVIEW_UNSUPPORTED_TEXT}</p>}
          {supported && state.phase === 'loading' && (
            <p className="attachment-preview-status" role="status">
              {PREVIEW_LOADING_TEXT}
            </p>
          )}
          {supported && state.phase === 'failed' && (
            <p className="attachment-preview-status" role="alert">
              {state.message}
            </p>
          )}
          <div className="attachment-preview-content" ref={contentRef} hidden={state.phase === 'failed'} />
        </div>
      </div>
    </div>
  );
}
