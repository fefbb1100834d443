/**
 * Work on an attachment was cancelled (the preview closed, another attachment opened).
 * Not a failure: callers drop it silently.
 */
export class AttachmentCancelledError extends Error {
  override readonly name = 'AttachmentCancelledError';
}

/** Whether an error is a cancellation rather than a failure to report. */
export function isCancellation(error: unknown): boolean {
  return (
    error instanceof AttachmentCancelledError ||
    (error instanceof DOMException && error.name === 'AbortError') ||
    (error instanceof Error && error.name === 'AbortError')
  );
}
