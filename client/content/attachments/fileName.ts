import { MAX_FILE_NAME_CODE_POINTS } from './limits';

const FALLBACK_NAME = 'attachment.bin';

// C0 and C1 controls, and the bidirectional embeddings, overrides and isolates
// that can make "gpj.exe" read as "exe.jpg".
const UNSAFE_CHARACTERS = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/gu;
const EDGE_SPACES_AND_DOTS = /^[\s.]+|[\s.]+$/gu;

/**
 * Turns any name (a path, a name from a header, a title) into a file name that is safe
 * to show and to save under: no directories, no control characters, NFC, at most 255
 * code points with the extension kept when the name has to be shortened.
 */
export function cleanFileName(name: string): string {
  const lastPart = name.replace(/\\/g, '/').split('/').pop() ?? '';
  const cleaned = lastPart
    .replace(UNSAFE_CHARACTERS, '')
    .normalize('NFC')
    .trim()
    .replace(EDGE_SPACES_AND_DOTS, '');
  if (!cleaned) return FALLBACK_NAME;

  const codePoints = Array.from(cleaned);
  if (codePoints.length <= MAX_FILE_NAME_CODE_POINTS) return cleaned;

  const dot = codePoints.lastIndexOf('.');
  const extension = dot > 0 ? codePoints.slice(dot) : [];
  if (extension.length > 0 && extension.length < 80) {
    return codePoints.slice(0, MAX_FILE_NAME_CODE_POINTS - extension.length).concat(extension).join('');
  }
  return codePoints.slice(0, MAX_FILE_NAME_CODE_POINTS).join('');
}

/**
 * The lower-cased extension of a file name without its dot ("pdf"), or "" when there is
 * none. Only the part after the last "/" or "\" counts, and a leading dot is no extension.
 */
export function fileExtension(name: string): string {
  const lastPart = name.replace(/\\/g, '/').split('/').pop() ?? '';
  const dot = lastPart.lastIndexOf('.');
  return dot > 0 ? lastPart.slice(dot + 1).toLowerCase() : '';
}
