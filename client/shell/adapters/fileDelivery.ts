// Hands finished bytes (an export, a downloaded attachment) to the user in
// the way of the shell: the desktop host's save dialog, the Android shell's
// export plug-in, or a browser download.

import { androidPlugin, hostBridge } from './bridges';

export type FileDeliveryResult = 'saved' | 'cancelled';

export interface DeliveredFile {
  filename: string;
  /** MIME type, e.g. "application/pdf". */
  type: string;
  bytes: Uint8Array;
}

/** Standard base64 of bytes, in chunks so large files do not overflow the stack. */
export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

/**
 * Delivers a file. Desktop: "saved" when the host answers a path, else
 * "cancelled"; a rejection carries the host's text (not an Error).
 */
export async function deliverFile(file: DeliveredFile): Promise<FileDeliveryResult> {
  const bridge = hostBridge();
  if (bridge) {
    const path = await bridge.invoke('export_note_file', {
      defaultFilename: file.filename,
      contentsBase64: bytesToBase64(file.bytes),
    });
    return typeof path === 'string' && path !== '' ? 'saved' : 'cancelled';
  }
  const exporter = androidPlugin('NoteExport');
  if (exporter && typeof exporter.exportFile === 'function') {
    await exporter.exportFile({ filename: file.filename, mimeType: file.type, base64: bytesToBase64(file.bytes) });
    return 'saved';
  }
  const blob = new Blob([file.bytes as BlobPart], { type: file.type });
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = file.filename;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
  return 'saved';
}
