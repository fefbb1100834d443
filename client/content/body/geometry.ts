// The table-geometry marker's content: what a GitHub table cannot say by
// itself (column widths, row heights, merged cells, chosen alignment, offset).

import type { Node as PMNode, Schema } from '@tiptap/pm/model';
import { GEOMETRY_PREFIX, MARKER_END } from './markers';
import { MAX_TABLE_OFFSET, normalizeAlign, type CellAlign } from './tableValues';

export type Merge = [row: number, column: number, rowspan: number, colspan: number];

export interface TableGeometry {
  cw: (number[] | null)[];
  rh: (number | null)[];
  m: Merge[];
  al: (CellAlign | null)[];
  x: number;
}

function roundPositive(value: unknown): number | null {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return null;
  const r = Math.round(value);
  return r >= 1 ? r : null;
}

function clampOffset(value: unknown): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
  return Math.max(0, Math.min(MAX_TABLE_OFFSET, Math.round(value)));
}

function asList(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

/** Reads the JSON of a marker; null when it is invalid or says nothing. */
export function parseGeometry(json: string): TableGeometry | null {
  let raw: unknown;
  try {
    raw = JSON.parse(json);
  } catch {
    return null;
  }
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const obj = raw as Record<string, unknown>;
  const cw = asList(obj.cw).map((entry) =>
    Array.isArray(entry) ? entry.map(roundPositive).filter((n): n is number => n !== null) : null,
  );
  const rh = asList(obj.rh).map(roundPositive);
  const m = asList(obj.m).filter(isMerge);
  const al = asList(obj.al).map(normalizeAlign);
  const x = clampOffset(obj.x);
  if (cw.length === 0 && rh.length === 0 && m.length === 0 && !al.some((a) => a !== null) && x === 0) return null;
  return { cw, rh, m, al, x };
}

function isMerge(entry: unknown): entry is Merge {
  if (!Array.isArray(entry) || entry.length !== 4 || !entry.every((n) => Number.isInteger(n))) return false;
  const [row, col, rs, cs] = entry as number[];
  return row >= 0 && col >= 0 && rs >= 1 && cs >= 1 && (rs > 1 || cs > 1);
}

/** Reads a marker text `<!-- tbl-geometry: JSON -->`; null when it is not one or says nothing. */
export function readGeometryMarker(text: string): TableGeometry | null {
  const t = text.trim();
  if (!t.startsWith(GEOMETRY_PREFIX)) return null;
  const end = t.indexOf(MARKER_END, GEOMETRY_PREFIX.length);
  if (end < 0) return null;
  return parseGeometry(t.slice(GEOMETRY_PREFIX.length, end).trim());
}

export function hasGeometry(g: TableGeometry): boolean {
  return (
    g.cw.some((e) => e !== null) || g.rh.some((e) => e !== null) || g.m.length > 0 || g.al.some((a) => a !== null) || g.x > 0
  );
}

/** The marker line for a table's geometry; keys in the fixed order cw, rh, m, al, x. */
export function formatGeometryMarker(g: TableGeometry): string {
  const out: Record<string, unknown> = { cw: g.cw, rh: g.rh };
  if (g.m.length > 0) out.m = g.m;
  if (g.al.some((a) => a !== null)) out.al = g.al;
  if (g.x > 0) out.x = g.x;
  return `${GEOMETRY_PREFIX} ${JSON.stringify(out)} ${MARKER_END}`;
}

function cellIsEmpty(cell: PMNode): boolean {
  let empty = true;
  cell.descendants((node) => {
    if (!empty) return false;
    if (node.isText) {
      if (node.text!.trim() !== '') empty = false;
    } else if (node.type.name !== 'paragraph') {
      empty = false;
    }
    return true;
  });
  return empty;
}

/**
 * Gives a table read from a GitHub table (one cell per grid position) the held
 * geometry: offset, chosen alignment, row heights, merges (all or none), and
 * column widths on the first row of the result.
 */
export function applyGeometry(table: PMNode, g: TableGeometry, schema: Schema): PMNode {
  let rows: PMNode[][] = [];
  table.forEach((row) => {
    const cells: PMNode[] = [];
    row.forEach((cell, _offset, col) => {
      const align = g.al[col] ?? null;
      cells.push(align ? cell.type.create({ ...cell.attrs, textAlign: align }, cell.content, cell.marks) : cell);
    });
    rows.push(cells);
  });
  const rowAttrs = rows.map((_, i) => {
    const base = table.child(i).attrs;
    const h = g.rh[i] ?? null;
    return h !== null ? { ...base, minHeight: h } : base;
  });

  const merged = mergeCells(rows, g.m);
  if (merged) rows = merged;

  const first = rows[0] ?? [];
  rows[0] = first.map((cell, i) => {
    const cw = g.cw[i];
    return cw && cw.length > 0 ? cell.type.create({ ...cell.attrs, colwidth: cw }, cell.content, cell.marks) : cell;
  });

  const rowNodes = rows.map((cells, i) => schema.nodes.tableRow.create(rowAttrs[i], cells));
  return table.type.create({ ...table.attrs, offsetX: g.x }, rowNodes, table.marks);
}

// Returns the rows with the merges applied, or null when any merge does not fit.
function mergeCells(rows: PMNode[][], merges: Merge[]): PMNode[][] | null {
  if (merges.length === 0) return null;
  const covered = rows.map((cells) => cells.map(() => false));
  const anchors = new Map<string, Merge>();
  for (const merge of merges) {
    const [r, c, rs, cs] = merge;
    if (r + rs > rows.length) return null;
    for (let i = r; i < r + rs; i++) {
      if (c + cs > rows[i].length) return null;
      for (let j = c; j < c + cs; j++) {
        if (covered[i][j] || anchors.has(`${i}:${j}`)) return null;
        if (i === r && j === c) continue;
        if (!cellIsEmpty(rows[i][j])) return null;
        covered[i][j] = true;
      }
    }
    if (covered[r][c]) return null;
    anchors.set(`${r}:${c}`, merge);
  }
  return rows.map((cells, i) =>
    cells.flatMap((cell, j) => {
      if (covered[i][j]) return [];
      const merge = anchors.get(`${i}:${j}`);
      if (!merge) return [cell];
      const [, , rowspan, colspan] = merge;
      const colwidth = Array.isArray(cell.attrs.colwidth) && cell.attrs.colwidth.length === colspan ? cell.attrs.colwidth : null;
      return [cell.type.create({ ...cell.attrs, rowspan, colspan, colwidth }, cell.content, cell.marks)];
    }),
  );
}
