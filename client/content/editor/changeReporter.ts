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
import { docToMarkdown, writeBlock, writeTopLevelBlocks } from '../body/writer';

/** `docToMarkdown` with a per-block cache; gives the same text. */
export function createCachedWriter(): (doc: PMNode) => string {
  // Texts by node, one map per context: a list written with the other marker
  // (after a list of its kind) has a different text from the same list alone.
  let cache = new WeakMap<PMNode, string>();
  let altCache = new WeakMap<PMNode, string>();
  // The last document's blocks and texts by index: most edits keep every other
  // block at its index, so a plain comparison finds it without a map lookup.
  let lastChildren: (PMNode | undefined)[] = [];
  let lastTexts: string[] = [];
  return (doc) => {
    if (doc.type.name !== 'doc') return docToMarkdown(doc);
    const children: (PMNode | undefined)[] = new Array(doc.childCount);
    const texts: string[] = new Array(doc.childCount);
    let markdown: string;
    try {
      markdown = writeTopLevelBlocks(doc, (child, ctx, index) => {
        const map = ctx.afterSameList ? altCache : cache;
        let text = !ctx.afterSameList && lastChildren[index] === child ? lastTexts[index] : map.get(child);
        if (text === undefined) {
          text = writeBlock(child, ctx);
          map.set(child, text);
        }
        if (!ctx.afterSameList) {
          children[index] = child;
          texts[index] = text;
        }
        return text;
      });
    } catch (error) {
      cache = new WeakMap();
      altCache = new WeakMap();
      lastChildren = [];
      lastTexts = [];
      throw error;
    }
    lastChildren = children;
    lastTexts = texts;
    return markdown;
  };
}

export interface ChangeReporter {
  /** A body was loaded into the view: it is the view's own Markdown now. */
  loaded(doc: PMNode, markdown: string): void;
  /** The document changed in a transaction: reported at once, or after the next frame for a long document. */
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

/**
 * From this many top-level blocks on, a change is reported after the next
 * frame instead of at once: writing the body and the page's update on the
 * report then no longer hold back the frame that shows the keystroke, and
 * keystrokes that come within one frame are reported together.
 */
export const DEFERRED_REPORT_BLOCKS = 1000;

/** Runs `run` once the next frame has been drawn. */
export function afterNextFrame(run: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(run, 0));
  else setTimeout(run, 0);
}

export function createChangeReporter(
  report: (markdown: string) => void,
  write = createCachedWriter(),
  schedule: (run: () => void) => void = afterNextFrame,
): ChangeReporter {
  let lastDoc: PMNode | null = null;
  let lastMarkdown = '';
  let pending: PMNode | null = null;
  let scheduled = false;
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
      if (doc.childCount < DEFERRED_REPORT_BLOCKS) {
        flush();
        return;
      }
      if (scheduled) return;
      scheduled = true;
      schedule(() => {
        scheduled = false;
        flush();
      });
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
