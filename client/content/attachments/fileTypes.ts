import { fileExtension } from './fileName';

export const OCTET_STREAM = 'application/octet-stream';

/** Extension (lower case, without dot) → the type an upload is sent with. */
export const EXTENSION_TYPES: Readonly<Record<string, string>> = {
  png: 'image/png',
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  gif: 'image/gif',
  webp: 'image/webp',
  bmp: 'image/bmp',
  pdf: 'application/pdf',
  doc: 'application/msword',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xls: 'application/vnd.ms-excel',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
  ppt: 'application/vnd.ms-powerpoint',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
  odt: 'application/vnd.oasis.opendocument.text',
  ods: 'application/vnd.oasis.opendocument.spreadsheet',
  odp: 'application/vnd.oasis.opendocument.presentation',
  txt: 'text/plain',
  md: 'text/markdown',
  csv: 'text/csv',
  rtf: 'application/rtf',
  zip: 'application/zip',
};

/** Further reported types that browsers and systems use for these extensions. */
export const EXTENSION_TYPE_ALIASES: Readonly<Record<string, readonly string[]>> = {
  jpg: ['image/pjpeg'],
  jpeg: ['image/pjpeg'],
  md: ['text/plain'],
  rtf: ['text/rtf'],
  zip: ['application/x-compressed', 'application/x-zip-compressed', 'application/x-zip', 'multipart/x-zip'],
};

/** The image types that can be pasted into a body. */
export const PASTED_IMAGE_TYPES: readonly string[] = ['image/png', 'image/jpeg', 'image/gif', 'image/webp'];

/** The type an upload of this file name is sent with. */
export function contentTypeForName(name: string): string {
  return EXTENSION_TYPES[fileExtension(name)] ?? OCTET_STREAM;
}

/**
 * Whether a reported type fits the name's extension. Unknown extensions and empty
 * reported types always fit; `application/octet-stream` fits every known extension.
 */
export function reportedTypeMatches(name: string, reportedType: string): boolean {
  const extension = fileExtension(name);
  const expected = EXTENSION_TYPES[extension];
  const reported = reportedType.trim().toLowerCase();
  if (!expected || !reported) return true;
  return (
    reported === expected ||
    reported === OCTET_STREAM ||
    (EXTENSION_TYPE_ALIASES[extension] ?? []).includes(reported)
  );
}

export type PreviewKind = 'image' | 'pdf' | 'docx' | 'download';

const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp']);

/** How an attachment opens: only pdf and docx have a preview; everything else downloads. */
export function previewKindOf(name: string): PreviewKind {
  const extension = fileExtension(name);
  if (IMAGE_EXTENSIONS.has(extension)) return 'image';
  if (extension === 'pdf') return 'pdf';
  if (extension === 'docx') return 'docx';
  return 'download';
}

/** Whether opening this attachment shows the preview dialog (otherwise it downloads). */
export function opensPreview(name: string): boolean {
  const kind = previewKindOf(name);
  return kind === 'pdf' || kind === 'docx';
}
