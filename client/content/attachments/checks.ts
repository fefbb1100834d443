import { cleanFileName } from './fileName';
import { PASTED_IMAGE_TYPES, reportedTypeMatches } from './fileTypes';
import { MAX_ATTACHMENT_BYTES } from './limits';

export const EMPTY_FILE_MESSAGE = '不能添加空文件。';
export const ATTACHMENT_TOO_LARGE_MESSAGE = '单个附件不能超过 20 MiB。';
export const TYPE_MISMATCH_MESSAGE = '文件扩展名与文件类型不匹配。';
export const PASTED_IMAGE_TYPE_MESSAGE = '仅支持粘贴 PNG、JPEG、GIF 或 WebP 图片。';
export const PASTED_IMAGE_SIZE_MESSAGE = '单张图片不能超过 20 MiB。';

/** The parts of a chosen file that the checks read. `File` fits. */
export interface FileFacts {
  readonly name: string;
  readonly size: number;
  readonly type: string;
}

/** Checks a file before it is uploaded as an attachment: undefined, or the message to show. */
export function checkAttachment(file: FileFacts): string | undefined {
  if (!(file.size > 0)) return EMPTY_FILE_MESSAGE;
  if (file.size > MAX_ATTACHMENT_BYTES) return ATTACHMENT_TOO_LARGE_MESSAGE;
  if (!reportedTypeMatches(cleanFileName(file.name), file.type ?? '')) return TYPE_MISMATCH_MESSAGE;
  return undefined;
}

/** Checks an image taken from the clipboard: undefined, or the message to show. */
export function checkPastedImage(file: Pick<FileFacts, 'size' | 'type'>): string | undefined {
  if (!PASTED_IMAGE_TYPES.includes((file.type ?? '').trim().toLowerCase())) return PASTED_IMAGE_TYPE_MESSAGE;
  if (!(file.size > 0) || file.size > MAX_ATTACHMENT_BYTES) return PASTED_IMAGE_SIZE_MESSAGE;
  return undefined;
}
