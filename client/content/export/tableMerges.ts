// Merged table cells in exported documents. The export cleaning drops the
// table-geometry marker, so the merges are read from the body as stored and laid
// onto the cleaned body's tables, which stand in the same order.

import type { Token } from 'markdown-it';
import { createMarkdownIt } from '../body/markdownIt';
import { readGeometryMarker, type Merge } from '../body/geometry';
import { tablesOf, type Block, type TableCell } from './model';

/** The merges of each table of a body in document order (an empty list for a table without). */
export function tableMergesOf(markdown: string): Merge[][] {
  const tokens: Token[] = createMarkdownIt().parse(markdown.replace(/\r\n?/g, '\n'), {});
  const merges: Merge[][] = [];
  tokens.forEach((token, index) => {
    if (token.type !== 'table_open') return;
    const before = tokens[index - 1];
    const geometry = before?.type === 'html_block' ? readGeometryMarker(before.content) : null;
    merges.push(geometry?.m ?? []);
  });
  return merges;
}

function isBlank(cell: TableCell): boolean {
  return cell.source.trim() === '';
}

/**
 * Applies merges to one table: the anchor gets its spans, the covered cells are
 * marked. Every covered position must hold an empty cell; otherwise (the text was
 * edited by hand) no merge of the table is applied, as when the body is read.
 */
export function applyMerges(table: Extract<Block, { kind: 'table' }>, merges: Merge[]): void {
  if (merges.length === 0) return;
  const grid = [...(table.header ? [table.header] : []), ...table.rows];
  const covered = new Set<TableCell>();
  for (const [row, column, rowSpan, colSpan] of merges) {
    if (!grid[row]?.[column]) return;
    for (let r = row; r < row + rowSpan; r++) {
      for (let c = column; c < column + colSpan; c++) {
        if (r === row && c === column) continue;
        const cell = grid[r]?.[c];
        if (!cell || !isBlank(cell) || covered.has(cell)) return;
        covered.add(cell);
      }
    }
  }
  for (const [row, column, rowSpan, colSpan] of merges) {
    const anchor = grid[row][column];
    if (covered.has(anchor)) return;
    anchor.rowSpan = rowSpan;
    anchor.colSpan = colSpan;
  }
  covered.forEach((cell) => {
    cell.covered = true;
  });
}

/** Lays the stored body's merges onto the tables read from its cleaned form. */
export function applyBodyMerges(blocks: Block[], storedBody: string): void {
  const tables = tablesOf(blocks);
  const merges = tableMergesOf(storedBody);
  if (merges.length !== tables.length) return;
  tables.forEach((table, index) => applyMerges(table, merges[index]));
}
