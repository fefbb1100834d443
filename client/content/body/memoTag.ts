// The memo tag `@memo64(payload)` inside todo text: the payload is UTF-8 in
// URL-safe base64 without padding. Only valid tags are removed from display text.

const MEMO_RE = /@memo64\(([A-Za-z0-9_-]*)\)/g;

/** The memo a payload holds, or null when it is not base64url of valid UTF-8. */
export function decodeMemoPayload(payload: string): string | null {
  if (payload.length % 4 === 1) return null;
  try {
    const b64 = payload.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (payload.length % 4)) % 4);
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

export interface MemoTagMatch {
  /** Offsets of the tag itself in the text. */
  start: number;
  end: number;
  memo: string;
}

/**
 * The valid memo tags of a text, in order. A tag counts only at the start or
 * after white space, followed by white space or the end, with a payload that
 * decodes to UTF-8; anything else is plain text.
 */
export function validMemoTags(text: string): MemoTagMatch[] {
  const tags: MemoTagMatch[] = [];
  for (const m of text.matchAll(MEMO_RE)) {
    const start = m.index!;
    const end = start + m[0].length;
    if (start > 0 && !/\s/.test(text[start - 1])) continue;
    if (end < text.length && !/\s/.test(text[end])) continue;
    const memo = decodeMemoPayload(m[1]);
    if (memo !== null) tags.push({ start, end, memo });
  }
  return tags;
}

/**
 * Removes the valid memo tags of one line. A tag with only white space after
 * it goes with the white space before it; a tag followed by more text is
 * replaced by the white-space character before it.
 */
export function removeMemoTags(line: string): string {
  let out = '';
  let last = 0;
  for (const { start, end } of validMemoTags(line)) {
    if (line.slice(end).trim() === '') {
      out += line.slice(last, start).replace(/\s+$/, '');
    } else {
      out += line.slice(last, start);
    }
    last = end;
  }
  return out + line.slice(last);
}
