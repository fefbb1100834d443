import { AttachmentCancelledError } from './errors';

/** Cancelling a PDF preview: not a failure. */
export const PDF_CANCELLED_MESSAGE = 'PDF 预览已取消。';

const UNKNOWN_WIDTH_TARGET = 640;
const SMALLEST_TARGET = 240;

/**
 * The scale a page is shown at: the content width minus 4 px (at least 240 px, 640 px
 * when the width is unknown) over the page's width at scale 1, limited to 0.5..2.
 */
export function pdfPageScale(pageWidth: number, contentWidth: number | undefined): number {
  const target = contentWidth && contentWidth > 0 ? Math.max(SMALLEST_TARGET, contentWidth - 4) : UNKNOWN_WIDTH_TARGET;
  if (!(pageWidth > 0)) return 1;
  return Math.min(2, Math.max(0.5, target / pageWidth));
}

/** The canvas is drawn at the page scale times the device pixel ratio, which counts up to 2. */
export function pdfCanvasRatio(devicePixelRatio: number | undefined): number {
  return Math.min(2, devicePixelRatio && devicePixelRatio > 0 ? devicePixelRatio : 1);
}

interface PdfJs {
  lib: typeof import('pdfjs-dist');
  data: ReturnType<typeof import('./pdfData').pdfDataFactory>;
}
let pdfJs: Promise<PdfJs> | undefined;

// The renderer, its worker and the list of its data files are loaded on the first
// preview only. All are files of the build (served from the application's own
// origin), never remote scripts.
function loadPdfJs(): Promise<PdfJs> {
  pdfJs ??= Promise.all([import('pdfjs-dist'), import('pdfjs-dist/build/pdf.worker.min.mjs?url'), import('./pdfData')])
    .then(([lib, worker, data]) => {
      lib.GlobalWorkerOptions.workerSrc = worker.default;
      return { lib, data: data.pdfDataFactory() };
    })
    .catch((error: unknown) => {
      pdfJs = undefined;
      throw error;
    });
  return pdfJs;
}

/**
 * Renders every page of a PDF, in order, as a canvas appended to `host`. Stops, with
 * `AttachmentCancelledError`, when the signal is aborted.
 */
export async function renderPdfPages(bytes: Uint8Array, host: HTMLElement, signal: AbortSignal): Promise<void> {
  const cancelled = () => new AttachmentCancelledError(PDF_CANCELLED_MESSAGE);
  if (signal.aborted) throw cancelled();
  const pdfjs = await loadPdfJs();
  if (signal.aborted) throw cancelled();

  // A copy: the renderer hands its buffer over to the worker.
  const task = pdfjs.lib.getDocument({
    data: bytes.slice(),
    isEvalSupported: false,
    enableXfa: false,
    BinaryDataFactory: pdfjs.data,
    useWorkerFetch: false,
  });
  const destroy = () => void task.destroy();
  signal.addEventListener('abort', destroy, { once: true });
  try {
    const document = await task.promise;
    const ratio = pdfCanvasRatio(globalThis.devicePixelRatio);
    for (let number = 1; number <= document.numPages; number += 1) {
      if (signal.aborted) throw cancelled();
      const page = await document.getPage(number);
      const scale = pdfPageScale(page.getViewport({ scale: 1 }).width, host.clientWidth);
      const shown = page.getViewport({ scale });
      const drawn = page.getViewport({ scale: scale * ratio });
      const canvas = host.ownerDocument.createElement('canvas');
      canvas.width = Math.ceil(drawn.width);
      canvas.height = Math.ceil(drawn.height);
      canvas.style.width = `${Math.round(shown.width)}px`;
      canvas.style.height = `${Math.round(shown.height)}px`;
      canvas.setAttribute('aria-label', `第 ${number} 页`);
      host.appendChild(canvas);
      const rendering = page.render({ canvas, viewport: drawn });
      const stop = () => rendering.cancel();
      signal.addEventListener('abort', stop, { once: true });
      try {
        await rendering.promise;
      } finally {
        signal.removeEventListener('abort', stop);
        page.cleanup();
      }
    }
  } catch (error) {
    if (signal.aborted) throw cancelled();
    throw error;
  } finally {
    signal.removeEventListener('abort', destroy);
    void task.destroy();
  }
}
