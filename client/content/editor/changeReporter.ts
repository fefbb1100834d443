// Change reporting: after a transaction the view compares the document with
// the last one it saw and reports new Markdown only for a real difference.
// Loading a body records it as the view's own Markdown without a report, so a
// body the writer would write differently is not rewritten until the user
// edits it.
//
// Writing a long body on every keystroke is the costly part, so top-level
// blocks are written through a cache keyed by node: an edit creates new nodes
// only along its path, and every other block's text is reused.

import type { Node as PMNode } from '@tiptap/pm/model';
import { clampIndent } from '../body';
import { docToMarkdown, writeBlock, type WriteContext } from '../body/writer';

const TOP: WriteContext = { nested: false, singleLine: false };

function isEmptyParagraph(node: PMNode): boolean {
  return node.type.name === 'paragraph' && node.childCount === 0;
}

/** `docToMarkdown` with a per-block cache; gives the same text. */
export function createCachedWriter(): (doc: PMNode) => string {
  let cache = new WeakMap<PMNode, string>();
  // The last document's blocks and texts by index: most edits keep every other
  // block at its index, so a plain comparison finds it without a map lookup.
  let lastChildren: PMNode[] = [];
  let lastTexts: string[] = [];
  return (doc) => {
    if (doc.type.name !== 'doc') return docToMarkdown(doc);
    const count = doc.childCount;
    const children: PMNode[] = new Array(count);
    const texts: string[] = new Array(count);
    const parts: string[] = new Array(count);
    let prevEmpty = false;
    try {
      for (let i = 0; i < count; i += 1) {
        const child = doc.child(i);
        children[i] = child;
        let text: string | undefined = lastChildren[i] === child ? lastTexts[i] : cache.get(child);
        if (text === undefined) {
          text = writeBlock(child, TOP);
          cache.set(child, text);
        }
        texts[i] = text;
        const empty = isEmptyParagraph(child);
        parts[i] = empty && prevEmpty && clampIndent(child.attrs.indent) === 0 ? '&nbsp;' : text;
        prevEmpty = empty;
      }
    } catch (error) {
      cache = new WeakMap();
      lastChildren = [];
      lastTexts = [];
      throw error;
    }
    lastChildren = children;
    lastTexts = texts;
    return parts.join('\n\n');
  };
}

export interface ChangeReporter {
  /** A body was loaded into the view: it is the view's own Markdown now. */
  loaded(doc: PMNode, markdown: string): void;
  /** The document changed in a transaction. */
  changed(doc: PMNode): void;
  /** Reports a pending change now. */
  flush(): void;
  /** The Markdown the view last loaded or reported. */
  lastMarkdown(): string;
  /** Runs a load: document changes made inside it are not reported. */
  loading(run: () => void): void;
  /** Writes a document into the cache without reporting, so the first keystroke after a load is cheap. */
  warm(doc: PMNode): void;
}

export function createChangeReporter(report: (markdown: string) => void, write = createCachedWriter()): ChangeReporter {
  let lastDoc: PMNode | null = null;
  let lastMarkdown = '';
  let pending: PMNode | null = null;
  let quiet = false;

  const flush = () => {
    const doc = pending;
    pending = null;
    if (!doc || (lastDoc && doc.eq(lastDoc))) return;
    lastDoc = doc;
    const markdown = write(doc);
    if (markdown === lastMarkdown) return;
    lastMarkdown = markdown;
    report(markdown);
  };

  return {
    loaded(doc, markdown) {
      lastDoc = doc;
      lastMarkdown = markdown;
      pending = null;
    },
    changed(doc) {
      if (quiet || doc === lastDoc) return;
      pending = doc;
      flush();
    },
    loading(run) {
      quiet = true;
      try {
        run();
      } finally {
        quiet = false;
      }
    },
    flush,
    lastMarkdown: () => lastMarkdown,
    warm(doc) {
      write(doc);
    },
  };
}
