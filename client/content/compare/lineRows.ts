// Two versions of a body as rows of a side-by-side view: lines both versions
// share sit on one row; a run of lines that differ is paired up line by line,
// the longer side continuing against empty places.

import { diffArrays } from 'diff';

export interface CompareRow {
  /** The line of the left version on this row, or undefined for an empty place. */
  left?: string;
  right?: string;
  /** The two sides differ on this row. */
  changed: boolean;
}

export function compareRows(left: string[], right: string[]): CompareRow[] {
  const rows: CompareRow[] = [];
  let removed: string[] = [];
  const flush = (added: string[]) => {
    const n = Math.max(removed.length, added.length);
    for (let i = 0; i < n; i += 1) rows.push({ left: removed[i], right: added[i], changed: true });
    removed = [];
  };
  for (const part of diffArrays(left, right)) {
    if (part.removed) {
      removed = removed.concat(part.value);
    } else if (part.added) {
      flush(part.value);
    } else {
      flush([]);
      for (const line of part.value) rows.push({ left: line, right: line, changed: false });
    }
  }
  flush([]);
  return rows;
}
