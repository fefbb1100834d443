import { searchPattern } from '../content/body/searchMatch';

export interface TextPart {
  text: string;
  match: boolean;
}

/**
 * Splits text at every occurrence of the query, taken literally (dots, stars
 * and brackets are plain characters). Letters compare by Unicode simple case
 * folding ("FÉ" marks "fé") and a white-space run in the query matches any
 * white-space run, as the note service matches searches.
 */
export function highlightParts(text: string, query: string): TextPart[] {
  const pattern = searchPattern(query);
  if (!pattern || !text) return text ? [{ text, match: false }] : [];
  const parts: TextPart[] = [];
  let from = 0;
  for (const m of text.matchAll(pattern)) {
    const at = m.index;
    if (at > from) parts.push({ text: text.slice(from, at), match: false });
    parts.push({ text: m[0], match: true });
    from = at + m[0].length;
  }
  if (from < text.length) parts.push({ text: text.slice(from), match: false });
  return parts;
}
