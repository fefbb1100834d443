import { apiRequest, ApiResponseError } from '../../core/api';

/** The service's answer to a staging upload. */
export interface StagingAnswer {
  /** The attachment address to write into the body. */
  readonly url: string;
}

/**
 * PUTs raw bytes to the staging area under an upload id. The upload id is the
 * idempotency key: the same id from the same account answers the same attachment.
 */
export async function putStaging(
  uploadId: string,
  body: Blob | Uint8Array,
  contentType: string,
  fileName?: string,
  signal?: AbortSignal,
): Promise<StagingAnswer> {
  const headers: Record<string, string> = { 'Content-Type': contentType };
  if (fileName !== undefined) headers['X-File-Name'] = encodeURIComponent(fileName);
  const answer = await apiRequest<unknown>(`/api/attachments/staging/${encodeURIComponent(uploadId)}`, {
    method: 'PUT',
    headers,
    body: body as BodyInit,
    signal,
  });
  if (typeof answer !== 'object' || answer === null || typeof (answer as { url?: unknown }).url !== 'string') {
    throw new ApiResponseError(200);
  }
  return { url: (answer as { url: string }).url };
}
