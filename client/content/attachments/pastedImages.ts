import { PASTED_IMAGE_SIZE_MESSAGE } from './checks';
import { MAX_ATTACHMENT_BYTES, MAX_PASTED_IMAGE_BASE64_CHARS } from './limits';
import { putStaging, type StagingAnswer } from './staging';
import { derivedUploadId } from './uploadId';

export const PASTED_IMAGE_ALT = '粘贴的图片';
export const PASTED_IMAGE_INVALID_MESSAGE = '粘贴的图片数据无效，无法上传。';

// ![alt](data:TYPE;base64,DATA "title") — the title is optional, in either quote.
const PASTED_IMAGE =
  /!\[([^\]]*)\]\(data:(image\/(?:png|jpeg|gif|webp));base64,([A-Za-z0-9+/]*={0,2})(?:\s+(?:"[^"]*"|'[^']*'))?\)/gi;

/** Where the images of a save belong: the note being updated, or the draft being created. */
export type PastedImageOwner = { readonly noteId: string } | { readonly clientDraftId: string };

/** The scope text that keeps derived upload ids apart between notes and drafts. */
export function pastedImageScope(owner: PastedImageOwner): string {
  return 'noteId' in owner ? `note:${owner.noteId}` : `draft:${owner.clientDraftId}`;
}

/** One pasted image found in a body. */
export interface PastedImage {
  /** The whole matched Markdown text. */
  readonly text: string;
  readonly alt: string;
  /** Lower-cased image type. */
  readonly type: string;
  /** The base64 data. */
  readonly data: string;
}

/** The pasted (data-address) images of a body, in order. */
export function findPastedImages(markdown: string): PastedImage[] {
  return Array.from(markdown.matchAll(PASTED_IMAGE), (match) => ({
    text: match[0],
    alt: match[1],
    type: match[2].toLowerCase(),
    data: match[3],
  }));
}

/** Whether a body still holds images that must be uploaded before it is sent. */
export function hasPastedImages(markdown: string): boolean {
  PASTED_IMAGE.lastIndex = 0;
  const found = PASTED_IMAGE.test(markdown);
  PASTED_IMAGE.lastIndex = 0;
  return found;
}

function decodeImageData(data: string): Uint8Array {
  if (data.length > MAX_PASTED_IMAGE_BASE64_CHARS) throw new Error(PASTED_IMAGE_SIZE_MESSAGE);
  let binary: string;
  try {
    binary = atob(data);
  } catch {
    throw new Error(PASTED_IMAGE_INVALID_MESSAGE);
  }
  if (binary.length === 0 || binary.length > MAX_ATTACHMENT_BYTES) throw new Error(PASTED_IMAGE_SIZE_MESSAGE);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export interface UploadPastedImagesOptions {
  readonly signal?: AbortSignal;
  /** Replaces the staging upload (tests). */
  readonly put?: (uploadId: string, bytes: Uint8Array, type: string, signal?: AbortSignal) => Promise<StagingAnswer>;
}

/**
 * Uploads every pasted image of a body and answers the body with each one replaced by
 * its attachment address. Runs on every save before the body is sent; a failure fails
 * the save with its message and the caller keeps the body as it was, so the next save
 * starts again with the same derived upload ids.
 */
export async function uploadPastedImages(
  markdown: string,
  accountId: string,
  scope: string,
  options: UploadPastedImagesOptions = {},
): Promise<string> {
  const images = findPastedImages(markdown);
  if (images.length === 0) return markdown;
  const put = options.put ?? ((id, bytes, type, signal) => putStaging(id, bytes, type, undefined, signal));

  let body = markdown;
  for (const [index, image] of images.entries()) {
    options.signal?.throwIfAborted();
    const uploadId = await derivedUploadId(accountId, scope, index, image.type, image.data);
    const bytes = decodeImageData(image.data);
    const answer = await put(uploadId, bytes, image.type, options.signal);
    const at = body.indexOf(image.text);
    if (at >= 0) body = `${body.slice(0, at)}![${image.alt}](${answer.url})${body.slice(at + image.text.length)}`;
  }
  return body;
}
