// The top-level blocks that a transaction touched, in the new document, so
// that per-block decorations can be redone for those blocks only.

import type { Transaction } from '@tiptap/pm/state';
import type { Node as PMNode } from '@tiptap/pm/model';

export interface Range {
  from: number;
  to: number;
}

function stepRange(step: unknown): Range | null {
  const s = step as { from?: number; to?: number; pos?: number };
  if (typeof s.from === 'number' && typeof s.to === 'number') return { from: s.from, to: s.to };
  if (typeof s.pos === 'number') return { from: s.pos, to: s.pos + 1 };
  return null;
}

/** Ranges of the new document covering every changed top-level block, merged and sorted. */
export function changedTopLevelRanges(tr: Transaction): Range[] {
  const raw: Range[] = [];
  tr.steps.forEach((step, index) => {
    const rest = tr.mapping.slice(index + 1);
    const map = tr.mapping.maps[index];
    const pieces: Range[] = [];
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => pieces.push({ from: newStart, to: newEnd }));
    if (pieces.length === 0) {
      const r = stepRange(step);
      if (r) pieces.push(r);
    }
    for (const p of pieces) raw.push({ from: rest.map(p.from, -1), to: rest.map(p.to, 1) });
  });
  return expandToBlocks(tr.doc, raw);
}

export function expandToBlocks(doc: PMNode, ranges: Range[]): Range[] {
  const size = doc.content.size;
  const blocks = ranges.map(({ from, to }) => {
    const a = Math.max(0, Math.min(from, size));
    const b = Math.max(a, Math.min(to, size));
    const $a = doc.resolve(a);
    const $b = doc.resolve(b);
    return { from: $a.depth > 0 ? $a.before(1) : a, to: $b.depth > 0 ? $b.after(1) : b };
  });
  blocks.sort((x, y) => x.from - y.from);
  const merged: Range[] = [];
  for (const r of blocks) {
    const last = merged[merged.length - 1];
    if (last && r.from <= last.to) last.to = Math.max(last.to, r.to);
    else merged.push({ ...r });
  }
  return merged;
}
