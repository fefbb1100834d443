// A todo's memo travels inside its text as `@memo64(payload)`, the payload
// being the memo's UTF-8 bytes in URL-safe base64 without padding. Which tags
// count (position, alphabet, valid UTF-8) is decided in one place, the body
// format's memo tag reader, so that lists, cards and the plain-text rendering
// always agree on what a memo is.

import { removeMemoTags, validMemoTags } from '../content/body/memoTag';

/** The tag that carries `memo`. */
export function memoTag(memo: string): string {
  const bytes = new TextEncoder().encode(memo);
  let binary = '';
  // Chunked: spreading a long memo into one call would overflow the stack.
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  const payload = btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return `@memo64(${payload})`;
}

/** The memo of the last valid tag; empty when there is none. */
export function readMemo(text: string): string {
  const tags = validMemoTags(text);
  return tags.length > 0 ? tags[tags.length - 1].memo : '';
}

/** The text with every valid memo tag removed. */
export function memoDisplayText(text: string): string {
  return removeMemoTags(text);
}

/**
 * The text carrying `memo` instead of its present one: the valid tags are
 * removed, trailing spaces and tabs trimmed, and the new tag appended. A
 * blank memo only removes.
 */
export function setMemo(text: string, memo: string): string {
  const rest = removeMemoTags(text).replace(/[ \t]+$/, '');
  if (memo.trim() === '') return rest;
  const tag = memoTag(memo);
  return rest === '' ? tag : `${rest} ${tag}`;
}
