import { serviceUrl } from '../../core/api';
import { deliverFile, type DeliveredFile, type FileDeliveryResult } from '../../core/platform/fileDelivery';
import { attachmentAddress, isUuid } from './address';
import { fileNameFromContentDisposition } from './contentDisposition';
import { OCTET_STREAM } from './fileTypes';

export const INVALID_ATTACHMENT_ADDRESS_MESSAGE = '附件地址无效。';
export const READ_FAILED_MESSAGE = '无法读取附件，请检查网络或登录状态。';
export const DOWNLOAD_FAILED_TEXT = '下载附件失败，请重试。';

/** Reads an attachment's answer: the default GETs it from the service. */
export type AttachmentReader = (id: string, signal?: AbortSignal) => Promise<Response>;

/** Bytes of an attachment with what its answer said about them. */
export interface AttachmentBytes {
  readonly bytes: Uint8Array;
  readonly blob: Blob;
  /** The answer's type, or `application/octet-stream`. */
  readonly type: string;
  /** The answer's `Content-Disposition`, or null. */
  readonly contentDisposition: string | null;
}

async function detailText(response: Response): Promise<string | undefined> {
  try {
    const value: unknown = JSON.parse(await response.text());
    const detail = typeof value === 'object' && value !== null ? (value as { detail?: unknown }).detail : undefined;
    if (typeof detail === 'string' && detail) return detail;
    if (typeof detail === 'object' && detail !== null && typeof (detail as { message?: unknown }).message === 'string') {
      return (detail as { message: string }).message || undefined;
    }
  } catch {
    // Not JSON: the fixed sentence below.
  }
  return undefined;
}

/**
 * GETs an attachment from the service with cookies (directly, not through the request
 * gate: a download is the user's own action). Fails with the answer's `detail` text, or
 * with a fixed sentence when the service could not be reached.
 */
export async function readAttachment(id: string, signal?: AbortSignal): Promise<Response> {
  if (!isUuid(id)) throw new Error(INVALID_ATTACHMENT_ADDRESS_MESSAGE);
  let response: Response;
  try {
    response = await fetch(serviceUrl(attachmentAddress(id.toLowerCase())), { credentials: 'include', signal });
  } catch (error) {
    if (signal?.aborted) throw error;
    throw new Error(READ_FAILED_MESSAGE, { cause: error });
  }
  if (!response.ok) throw new Error((await detailText(response)) ?? READ_FAILED_MESSAGE);
  return response;
}

/** Reads an attachment's bytes (also as a blob) through a reader, by default the service. */
export async function readAttachmentBytes(
  id: string,
  options: { signal?: AbortSignal; read?: AttachmentReader } = {},
): Promise<AttachmentBytes> {
  const response = await (options.read ?? readAttachment)(id, options.signal);
  let buffer: ArrayBuffer;
  try {
    buffer = await response.arrayBuffer();
  } catch (error) {
    if (options.signal?.aborted) throw error;
    throw new Error(READ_FAILED_MESSAGE, { cause: error });
  }
  const type = response.headers.get('Content-Type')?.trim() || OCTET_STREAM;
  const bytes = new Uint8Array(buffer);
  return {
    bytes,
    blob: new Blob([bytes as BlobPart], { type }),
    type,
    contentDisposition: response.headers.get('Content-Disposition'),
  };
}

export interface DownloadOptions {
  readonly signal?: AbortSignal;
  readonly read?: AttachmentReader;
  /** Replaces the shell's file delivery (tests). */
  readonly deliver?: (file: DeliveredFile) => Promise<FileDeliveryResult>;
}

/**
 * Downloads an attachment: reads it, names it from its `Content-Disposition` (else the
 * fallback, usually the link text) and hands it to the shell's file delivery.
 */
export async function downloadAttachment(
  id: string,
  fallbackName: string,
  options: DownloadOptions = {},
): Promise<FileDeliveryResult> {
  const file = await readAttachmentBytes(id, options);
  const name = fileNameFromContentDisposition(file.contentDisposition, fallbackName || 'attachment');
  return (options.deliver ?? deliverFile)({ filename: name, type: file.type, bytes: file.bytes });
}
