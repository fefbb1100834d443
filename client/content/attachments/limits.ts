/** Largest attachment, and largest pasted image: 20 MiB. */
export const MAX_ATTACHMENT_BYTES = 20 * 1024 * 1024;

/** Largest base64 text of a pasted image: 4/3 of 20 MiB rounded up, plus 4. */
export const MAX_PASTED_IMAGE_BASE64_CHARS = Math.ceil((MAX_ATTACHMENT_BYTES * 4) / 3) + 4;

/** Largest file name, in code points. */
export const MAX_FILE_NAME_CODE_POINTS = 255;

/** DOCX preview: largest total unpacked size. */
export const DOCX_MAX_UNPACKED_BYTES = 100 * 1024 * 1024;

/** DOCX preview: largest number of archive entries. */
export const DOCX_MAX_ENTRIES = 2048;

/** Two taps on the same attachment within this many milliseconds count as a double click. */
export const DOUBLE_TAP_MS = 450;

/** A tap that moves this many pixels or more is no tap. */
export const TAP_SLOP_PX = 10;
