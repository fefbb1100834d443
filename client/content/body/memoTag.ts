// The memo tag `@memo64(payload)` inside todo text: the payload is UTF-8 in
// URL-safe base64 without padding. Only valid tags are removed from display text.

const MEMO_RE = /@memo64\(([A-Za-z0-9_-]*)\)/g;

function decodesToUtf8(payload: string): boolean {
  if (payload.length % 4 === 1) return false;
  try {
    const b64 = payload.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (payload.length % 4)) % 4);
    const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
    new TextDecoder('utf-8', { fatal: true }).decode(bytes);
    return true;
  } catch {
    return false;
  }
}

/**
 * Removes the valid memo tags of one line. A tag stands at the start or after
 * white space and is followed by white space or the end. A tag with only white
 * space after it goes with the white space before it; a tag followed by more
 * text is replaced by the white-space character before it.
 */
export function removeMemoTags(line: string): string {
  let out = '';
  let last = 0;
  for (const m of line.matchAll(MEMO_RE)) {
    const start = m.index!;
    const end = start + m[0].length;
    const before = start === 0 ? '' : line[start - 1];
    const after = line.slice(end);
    if ((start > 0 && !/\s/.test(before)) || (after !== '' && !/^\s/.test(after)) || !decodesToUtf8(m[1])) continue;
    if (after.trim() === '') {
      out += line.slice(last, start).replace(/\s+$/, '');
    } else {
      out += line.slice(last, start);
    }
    last = end;
  }
  return out + line.slice(last);
}
