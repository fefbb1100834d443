// Most transactions while typing change the text of one top-level block and
// nothing else. The view's decorations that depend on headings, lists and
// tables (numbering, folding, table controls) stay valid through such a
// change and only need mapping, which spares a walk over a long document on
// every keystroke.

import type { Transaction } from '@tiptap/pm/state';
import type { Node as PMNode } from '@tiptap/pm/model';

const seen = new WeakMap<Transaction, boolean>();

function plainTextblock(node: PMNode): boolean {
  return node.isTextblock && node.type.name !== 'heading';
}

/**
 * Whether the transaction kept the number of top-level blocks and every
 * top-level block it replaced was, before and after, a textblock other than a
 * heading (so no heading, list, table or other container was touched).
 */
export function onlyPlainTextblocksChanged(tr: Transaction): boolean {
  const cached = seen.get(tr);
  if (cached !== undefined) return cached;
  const before = tr.before;
  const after = tr.doc;
  let result = before.childCount === after.childCount;
  for (let i = 0; result && i < after.childCount; i += 1) {
    const a = before.child(i);
    const b = after.child(i);
    if (a !== b && !(plainTextblock(a) && plainTextblock(b))) result = false;
  }
  seen.set(tr, result);
  return result;
}
