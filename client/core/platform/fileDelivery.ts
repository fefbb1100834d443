// Hands finished bytes (exports, attachment downloads) to the user in the way of
// the shell the client runs in: the desktop host's save dialog, the Android shell's
// export plug-in, or a browser download.

import { androidBridge, androidPlugin, hostBridge } from './bridges';

export type FileDeliveryResult = 'saved' | 'cancelled';

export interface DeliveredFile {
  filename: string;
  /** MIME type, e.g. "application/pdf". */
  type: string;
  bytes: Uint8Array;
}

/**
 * Delivery failed in the shell. Its message is empty on purpose: the shells' own
 * failure texts are English and never shown, so callers show their own sentence
 * (through `errorMessage` or their fallback text). The shell's text is the `cause`.
 */
export class FileDeliveryError extends Error {
  override readonly name = 'FileDeliveryError';
  constructor(cause: unknown) {
    super('', { cause });
  }
}

/** Standard base64 of bytes, in slices so that large files do not overflow the call stack. */
export function bytesToBase64(bytes: Uint8Array): string {
  const parts: string[] = [];
  const slice = 0x8000;
  for (let at = 0; at < bytes.length; at += slice) {
    parts.push(String.fromCharCode.apply(null, Array.from(bytes.subarray(at, at + slice))));
  }
  return btoa(parts.join(''));
}

/** How long a browser download's object address is kept before it is released. */
export const DOWNLOAD_URL_LIFETIME_MS = 1000;

function browserDownload({ filename, type, bytes }: DeliveredFile): FileDeliveryResult {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
  const link = document.createElement('a');
  link.href = url;
  link.download = filename;
  link.rel = 'noopener';
  link.style.display = 'none';
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), DOWNLOAD_URL_LIFETIME_MS);
  }
  return 'saved';
}

/**
 * Saves bytes under a file name. Answers "saved", or "cancelled" when the user closed
 * the desktop save dialog; rejects with `FileDeliveryError` when the shell failed.
 */
export async function deliverFile(file: DeliveredFile): Promise<FileDeliveryResult> {
  const { filename, type, bytes } = file;
  const host = hostBridge();
  if (host) {
    let answer: unknown;
    try {
      answer = await host.invoke('export_note_file', {
        defaultFilename: filename,
        contentsBase64: bytesToBase64(bytes),
      });
    } catch (error) {
      throw new FileDeliveryError(error);
    }
    return typeof answer === 'string' && answer !== '' ? 'saved' : 'cancelled';
  }

  if (androidBridge()) {
    const plugin = androidPlugin('NoteExport');
    if (!plugin || typeof plugin.exportFile !== 'function') {
      throw new FileDeliveryError(new Error('NoteExport plug-in missing'));
    }
    try {
      await plugin.exportFile({ filename, mimeType: type, base64: bytesToBase64(bytes) });
    } catch (error) {
      throw new FileDeliveryError(error);
    }
    return 'saved';
  }

  return browserDownload(file);
}
