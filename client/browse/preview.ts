import { markdownPlainText } from '../content/body/plainText';

export const PREVIEW_LIMIT = 180;

/** Source of a row's preview: the snippet, else the first non-empty body line. */
export function previewSource(row: { snippet?: string | null; body_md?: string | null }): string {
  if (typeof row.snippet === 'string' && row.snippet !== '') return row.snippet;
  const body = row.body_md ?? '';
  for (const line of body.split(/\r\n|\r|\n/)) {
    if (line.trim() !== '') return line;
  }
  return '';
}

/** One-line preview: the plain text of the first 180 characters of the source. */
export function previewText(row: { snippet?: string | null; body_md?: string | null }): string {
  const source = previewSource(row);
  return source ? markdownPlainText(source, PREVIEW_LIMIT) : '';
}
