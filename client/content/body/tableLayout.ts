// Table layout: a table node as a GitHub pipe table. Merged cells become
// empty positions of the grid (their spans go to the geometry marker), a
// table without header cells gets an empty header row, cell blocks are
// joined with `<br>` on one line, and columns are padded to one width.

import type { Node as PMNode } from '@tiptap/pm/model';
import { formatGeometryMarker, hasGeometry, type Merge, type TableGeometry } from './geometry';
import { clampTableOffset, isEmptyParagraph, normalizeAlign, normalizeRowHeight, type CellAlign } from './schema';

interface GridCell {
  node: PMNode | null; // null: a position covered by a merged cell
  header: boolean;
}

interface TableLayout {
  grid: GridCell[][];
  columns: number;
  merges: Merge[];
  /** The first row of the table as written has header cells. */
  headerRow: boolean;
}

function layoutTable(table: PMNode): TableLayout {
  const grid: GridCell[][] = [];
  const merges: Merge[] = [];
  let columns = 0;
  const occupied: boolean[][] = [];
  const firstRow = table.firstChild;
  const headerRow = !!firstRow && someChild(firstRow, (c) => c.type.name === 'tableHeader');
  table.forEach((row, _o, r) => {
    occupied[r] ??= [];
    grid[r] ??= [];
    let col = 0;
    row.forEach((cell) => {
      while (occupied[r][col]) col++;
      const rs = Math.max(1, Number(cell.attrs.rowspan) || 1);
      const cs = Math.max(1, Number(cell.attrs.colspan) || 1);
      if (rs > 1 || cs > 1) merges.push([r, col, rs, cs]);
      for (let i = r; i < r + rs; i++) {
        occupied[i] ??= [];
        grid[i] ??= [];
        for (let j = col; j < col + cs; j++) {
          occupied[i][j] = true;
          grid[i][j] = { node: i === r && j === col ? cell : null, header: false };
        }
      }
      col += cs;
      columns = Math.max(columns, col);
    });
  });
  const rowCount = table.childCount;
  grid.length = rowCount;
  for (let r = 0; r < rowCount; r++) {
    for (let c = 0; c < columns; c++) {
      grid[r][c] ??= { node: null, header: false };
      grid[r][c].header = r === 0 && headerRow;
    }
  }
  return { grid, columns, merges, headerRow };
}

function someChild(node: PMNode, test: (n: PMNode) => boolean): boolean {
  let found = false;
  node.forEach((c) => {
    if (test(c)) found = true;
  });
  return found;
}

function cellText(cell: PMNode | null, writeCellBlock: (block: PMNode) => string): string {
  if (!cell) return '';
  const blocks: string[] = [];
  let prevEmpty = false;
  cell.forEach((child) => {
    const empty = isEmptyParagraph(child);
    blocks.push(empty ? (prevEmpty ? '&nbsp;' : '') : writeCellBlock(child));
    prevEmpty = empty;
  });
  return blocks
    .join('\n')
    .replace(/[ \t]*\n[ \t]*/g, '<br>')
    .replace(/\s+/g, ' ')
    .trim()
    .replace(/(\\*)\|/g, (m, slashes: string) => (slashes.length % 2 === 1 ? m : `${slashes}\\|`));
}

function tableGeometry(table: PMNode, layout: TableLayout, rowOffset: number): TableGeometry {
  const cw: (number[] | null)[] = [];
  if (rowOffset === 0) {
    table.firstChild?.forEach((cell) => {
      const w = cell.attrs.colwidth;
      cw.push(Array.isArray(w) ? w.map((v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? Math.round(v) : 0)) : null);
    });
  } else {
    // The written table gets an empty header row: one width entry per column.
    for (let c = 0; c < layout.columns; c++) cw.push(columnWidth(table, c));
  }
  const rh: (number | null)[] = [];
  if (rowOffset) rh.push(null);
  table.forEach((row) => rh.push(normalizeRowHeight(row.attrs.minHeight)));
  const m = layout.merges.map(([r, c, rs, cs]): Merge => [r + rowOffset, c, rs, cs]);
  const al: (CellAlign | null)[] = [];
  for (let c = 0; c < layout.columns; c++) al.push(normalizeAlign(layout.grid[0]?.[c]?.node?.attrs.textAlign));
  return { cw, rh, m, al, x: clampTableOffset(table.attrs.offsetX) };
}

function columnWidth(table: PMNode, column: number): number[] | null {
  let col = 0;
  let found: number[] | null = null;
  table.firstChild?.forEach((cell) => {
    const cs = Math.max(1, Number(cell.attrs.colspan) || 1);
    const w = cell.attrs.colwidth;
    if (column >= col && column < col + cs && Array.isArray(w) && typeof w[column - col] === 'number' && w[column - col] > 0) {
      found = [Math.round(w[column - col])];
    }
    col += cs;
  });
  return found;
}

/**
 * A table as a GitHub pipe table, preceded by its geometry marker when it has
 * any geometry. `writeCellBlock` writes one block of a cell on one line.
 */
export function writeTable(table: PMNode, writeCellBlock: (block: PMNode) => string): string {
  const layout = layoutTable(table);
  const { grid, columns, headerRow } = layout;
  const texts = grid.map((row) => row.map((cell) => cellText(cell.node, writeCellBlock)));
  const headerTexts = headerRow ? texts[0] : Array.from({ length: columns }, () => '');
  const bodyTexts = headerRow ? texts.slice(1) : texts;
  const widths = Array.from({ length: columns }, (_, c) =>
    Math.max(3, headerTexts[c].length, ...bodyTexts.map((row) => row[c].length)),
  );
  const aligns = Array.from({ length: columns }, (_, c) => {
    for (const row of grid) {
      const align = normalizeAlign(row[c]?.node?.attrs.align);
      if (align) return align;
    }
    return null;
  });
  const line = (cells: string[]) => `| ${cells.map((t, c) => t.padEnd(widths[c])).join(' | ')} |`;
  const delimiter = widths.map((w, c) => {
    const a = aligns[c];
    if (a === 'left') return `:${'-'.repeat(w - 1)}`;
    if (a === 'right') return `${'-'.repeat(w - 1)}:`;
    if (a === 'center') return `:${'-'.repeat(w - 2)}:`;
    return '-'.repeat(w);
  });
  const lines = [line(headerTexts), `| ${delimiter.join(' | ')} |`, ...bodyTexts.map(line)];
  const text = `\n${lines.join('\n')}\n`;
  const geometry = tableGeometry(table, layout, headerRow ? 0 : 1);
  return hasGeometry(geometry) ? `${formatGeometryMarker(geometry)}\n\n${text}` : text;
}
