import { checkAttachment } from './checks';
import { cleanFileName } from './fileName';
import { contentTypeForName } from './fileTypes';
import { putStaging } from './staging';
import { randomUploadId } from './uploadId';

/** A finished upload of a chosen file. */
export interface AttachmentUpload {
  /** The attachment address to write into the body. */
  readonly url: string;
  /** The cleaned file name: the link text. */
  readonly filename: string;
}

/**
 * Uploads a file chosen with "插入附件". Fails with the check's message, or with the
 * request's error (its message is the text to show).
 */
export async function uploadAttachment(file: File, options: { signal?: AbortSignal } = {}): Promise<AttachmentUpload> {
  const problem = checkAttachment(file);
  if (problem) throw new Error(problem);
  const filename = cleanFileName(file.name);
  const answer = await putStaging(randomUploadId(), file, contentTypeForName(filename), filename, options.signal);
  return { url: answer.url, filename };
}
