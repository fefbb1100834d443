import { describe, expect, it } from 'vitest';
import { createRequire } from 'node:module';
import type { Node as PMNode } from '@tiptap/pm/model';
import { markdownToDoc } from './reader';
import { docToMarkdown } from './writer';

interface SpecExample {
  markdown: string;
  section: string;
  number: number;
}

const { tests } = createRequire(import.meta.url)('commonmark-spec') as { tests: SpecExample[] };

// The words of a document: runs of letters and digits in its text, and in
// what markup turned into attributes (link and image addresses and titles,
// image descriptions, code languages, list numbers). Typed markup that becomes
// structure on a later read keeps its words that way. Tag names of raw markup
// the body understands (`<br>`, `<u>`) are markup, not words.
const KNOWN_TAG = /<\/?(?:br|u|ins|strong|b|em|i|s|del|strike|code|span)(?:\s[^>]*)?\/?>/gi;
const WORD = /[\p{L}\p{N}]+/gu;

function words(doc: PMNode): string[] {
  const text: string[] = [];
  const attrs = new Set<string>();
  const addAttr = (value: unknown) => {
    for (const w of String(value ?? '').match(WORD) ?? []) attrs.add(w);
  };
  doc.descendants((node) => {
    if (node.isText) {
      text.push(...(node.text!.replace(KNOWN_TAG, ' ').match(WORD) ?? []));
      for (const mark of node.marks) if (mark.type.name === 'link') [mark.attrs.href, mark.attrs.title].forEach(addAttr);
    } else if (node.type.name === 'image') {
      [node.attrs.alt, node.attrs.src, node.attrs.title].forEach(addAttr);
    } else if (node.type.name === 'codeBlock') {
      addAttr(node.attrs.language);
    } else if (node.type.name === 'orderedList') {
      addAttr(node.attrs.start);
    }
  });
  return [...text, ...attrs];
}

// Words of `before` missing from `after`, counting repeats.
function missingWords(before: string[], after: string[]): string[] {
  const left = new Map<string, number>();
  for (const w of after) left.set(w, (left.get(w) ?? 0) + 1);
  return before.filter((w) => {
    const n = left.get(w) ?? 0;
    left.set(w, n - 1);
    return n <= 0;
  });
}

describe('CommonMark examples', () => {
  it('keep their words through read → write → read → write', () => {
    const lost: string[] = [];
    let stable = 0;
    const unstable: number[] = [];
    for (const example of tests) {
      const md = example.markdown.replace(/→/g, '\t');
      const first = markdownToDoc(md);
      first.check();
      const written = docToMarkdown(first);
      const second = markdownToDoc(written);
      second.check();
      const rewritten = docToMarkdown(second);
      const last = markdownToDoc(rewritten);
      if (docToMarkdown(last) === rewritten && rewritten === written) stable++;
      else unstable.push(example.number);
      const missing = missingWords(words(first), words(last));
      if (missing.length) lost.push(`#${example.number} (${example.section}): ${missing.join(' ')}`);
    }
    console.log(
      `CommonMark ${tests.length} examples: ${stable} stable from the first write; ` +
        `${unstable.length} change form on a later write: ${unstable.join(', ')}`,
    );
    expect(lost).toEqual([]);
  });
});
