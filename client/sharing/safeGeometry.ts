// Table geometry as a received shared note may carry it: every list is cut
// to fixed limits and every value checked, so that a hostile marker cannot
// make the page lay out millions of cells or huge widths.

export const MAX_INDENT_LEVEL = 8;
export const MAX_GEOMETRY_COMMENT_CHARS = 32768;
export const MAX_COLUMNS = 256;
export const MAX_ROWS = 2048;
export const MAX_MERGES = 512;
export const MAX_MERGE_CELLS = 4096;
export const MAX_MERGED_CELLS_TOTAL = 8192;
export const MAX_CELL_PIXELS = 2048;
export const MAX_TABLE_OFFSET = 2000;

export type SafeAlign = 'left' | 'center' | 'right';
export type SafeMerge = [row: number, column: number, rowSpan: number, columnSpan: number];

export interface SafeGeometry {
  cw: (number[] | null)[];
  rh: (number | null)[];
  m: SafeMerge[];
  al: (SafeAlign | null)[];
  x: number;
}

function wholeIn(value: unknown, low: number, high: number): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= low && value <= high;
}

function widths(entry: unknown): number[] | null {
  if (!Array.isArray(entry) || entry.length === 0) return null;
  const kept = entry.slice(0, MAX_COLUMNS);
  return kept.every((w) => wholeIn(w, 1, MAX_CELL_PIXELS)) ? (kept as number[]) : null;
}

function merge(entry: unknown): SafeMerge | null {
  if (!Array.isArray(entry) || entry.length !== 4) return null;
  const [row, column, rowSpan, columnSpan] = entry as unknown[];
  if (!wholeIn(row, 0, MAX_ROWS - 1) || !wholeIn(column, 0, MAX_COLUMNS - 1)) return null;
  if (!wholeIn(rowSpan, 1, MAX_ROWS) || !wholeIn(columnSpan, 1, MAX_COLUMNS)) return null;
  if (rowSpan * columnSpan > MAX_MERGE_CELLS || (rowSpan === 1 && columnSpan === 1)) return null;
  return [row, column, rowSpan, columnSpan];
}

function align(entry: unknown): SafeAlign | null {
  return entry === 'left' || entry === 'center' || entry === 'right' ? entry : null;
}

function list(value: unknown, limit: number): unknown[] {
  return Array.isArray(value) ? value.slice(0, limit) : [];
}

/** The validated geometry of a parsed JSON value; null when nothing remains. */
export function validateGeometry(raw: unknown): SafeGeometry | null {
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) return null;
  const obj = raw as Record<string, unknown>;
  const cw = list(obj.cw, MAX_COLUMNS).map(widths);
  const rh = list(obj.rh, MAX_ROWS).map((h) => (wholeIn(h, 1, MAX_CELL_PIXELS) ? h : null));
  const m = list(obj.m, MAX_MERGES)
    .map(merge)
    .filter((entry): entry is SafeMerge => entry !== null);
  const al = list(obj.al, MAX_COLUMNS).map(align);
  const x =
    typeof obj.x === 'number' && Number.isFinite(obj.x) ? Math.max(0, Math.min(MAX_TABLE_OFFSET, Math.round(obj.x))) : 0;
  const empty =
    !cw.some((e) => e !== null) && !rh.some((e) => e !== null) && m.length === 0 && !al.some((a) => a !== null) && x === 0;
  return empty ? null : { cw, rh, m, al, x };
}

/** The validated geometry of JSON text; null when it does not parse or says nothing. */
export function parseSafeGeometry(json: string): SafeGeometry | null {
  if (json.length > MAX_GEOMETRY_COMMENT_CHARS) return null;
  try {
    return validateGeometry(JSON.parse(json));
  } catch {
    return null;
  }
}
