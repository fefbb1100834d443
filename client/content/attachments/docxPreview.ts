import { checkDocxSafety, DOCX_CANCELLED_MESSAGE } from './docxSafety';
import { sanitizeDocxHtml } from './docxHtml';
import { AttachmentCancelledError } from './errors';

/**
 * Turns DOCX bytes into a safe fragment of `target`: the safety check first, then the
 * converter, then the allow-list rebuild. The converter only ever sees an archive that
 * passed the check.
 */
export async function renderDocx(bytes: Uint8Array, target: Document, signal: AbortSignal): Promise<DocumentFragment> {
  await checkDocxSafety(bytes, { signal });
  const mammoth = (await import('mammoth')).default;
  if (signal.aborted) throw new AttachmentCancelledError(DOCX_CANCELLED_MESSAGE);
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
  // The browser build of the converter reads `arrayBuffer`, its Node build (unit tests) `buffer`.
  const input = { arrayBuffer: buffer, buffer } as unknown as { arrayBuffer: ArrayBuffer };
  const result = await mammoth.convertToHtml(input);
  if (signal.aborted) throw new AttachmentCancelledError(DOCX_CANCELLED_MESSAGE);
  return sanitizeDocxHtml(result.value, target);
}
