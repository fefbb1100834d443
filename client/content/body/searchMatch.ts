// How a search text is compared with what a reader sees, the same way the
// note service compares it: taken literally, letters by Unicode simple case
// folding, any white-space run in the query matching any white-space run.

import { markdownPlainText, plainTextParserReady } from './plainText';

const PATTERN_CHARS = /[.*+?^${}()|[\]\\]/g;

/** A global pattern for the query, or null for a query without text. */
export function searchPattern(query: string): RegExp | null {
  const words = query.split(/\s+/).filter(Boolean);
  if (words.length === 0) return null;
  return new RegExp(words.map((w) => w.replace(PATTERN_CHARS, '\\$&')).join('\\s+'), 'giu');
}

const plainTexts = new Map<string, string>();
const PLAIN_TEXT_CACHE = 2000;

function cachedPlainText(body: string): string {
  let text = plainTexts.get(body);
  if (text === undefined) {
    // Only the exact plain text is kept (callers load the reader first).
    if (!plainTextParserReady()) return markdownPlainText(body);
    text = markdownPlainText(body);
    if (plainTexts.size >= PLAIN_TEXT_CACHE) plainTexts.delete(plainTexts.keys().next().value as string);
    plainTexts.set(body, text);
  }
  return text;
}

/** Whether the title or the plain text of the body holds the query. */
export function noteMatchesSearch(title: string, bodyMd: string, query: string): boolean {
  const pattern = searchPattern(query);
  if (!pattern) return true;
  const test = (text: string) => {
    pattern.lastIndex = 0;
    return pattern.test(text);
  };
  return test(title) || test(cachedPlainText(bodyMd));
}
