export interface TextPart {
  text: string;
  match: boolean;
}

/**
 * Splits text at every case-insensitive occurrence of the query, taken
 * literally (dots, stars and brackets are plain characters).
 */
export function highlightParts(text: string, query: string): TextPart[] {
  const needle = query.toLocaleLowerCase();
  if (!needle || !text) return text ? [{ text, match: false }] : [];
  const hay = text.toLocaleLowerCase();
  // Lower-casing can change the length of some characters (e.g. "İ"); only
  // map positions back when it did not, otherwise fall back to no highlight.
  if (hay.length !== text.length) return [{ text, match: false }];
  const parts: TextPart[] = [];
  let from = 0;
  for (;;) {
    const at = hay.indexOf(needle, from);
    if (at < 0) break;
    if (at > from) parts.push({ text: text.slice(from, at), match: false });
    parts.push({ text: text.slice(at, at + needle.length), match: true });
    from = at + needle.length;
  }
  if (from < text.length) parts.push({ text: text.slice(from), match: false });
  return parts;
}
