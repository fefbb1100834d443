// Normalising tables pasted from other programs (word processors, spreadsheets,
// web pages): their sizes come in many units and attributes, while the editor
// keeps one list of pixel widths per cell. Works on a parsed HTML document.

const PX_PER_UNIT: Record<string, number> = {
  px: 1,
  pt: 96 / 72,
  pc: 16,
  in: 96,
  cm: 96 / 2.54,
  mm: 96 / 25.4,
};

const STRIPPED_ATTRIBUTES = ['width', 'height', 'cellspacing', 'cellpadding'];
const STRIPPED_STYLES = new Set([
  'width',
  'min-width',
  'max-width',
  'height',
  'min-height',
  'max-height',
  'border-spacing',
  'border-collapse',
  'table-layout',
]);

export type Length = { px: number } | { percent: number };

/** Reads a CSS or attribute length ("120", "90pt", "2.5cm", "40%"); null when unreadable or not positive. */
export function parseLength(value: string | null | undefined): Length | null {
  if (!value) return null;
  const m = /^\s*([0-9]*\.?[0-9]+)\s*(px|pt|pc|in|cm|mm|%)?\s*$/i.exec(value);
  if (!m) return null;
  const n = Number(m[1]);
  if (!(n > 0)) return null;
  const unit = (m[2] ?? 'px').toLowerCase();
  if (unit === '%') return { percent: n };
  return { px: n * PX_PER_UNIT[unit] };
}

function toPx(length: Length | null, tableWidth: number | null): number | null {
  if (!length) return null;
  if ('px' in length) return length.px;
  return tableWidth ? (tableWidth * length.percent) / 100 : null;
}

function styleValue(el: Element, property: string): string | null {
  const style = (el as HTMLElement).style;
  const v = style?.getPropertyValue(property);
  return v ? v : null;
}

function elementWidth(el: Element): Length | null {
  return parseLength(styleValue(el, 'width')) ?? parseLength(el.getAttribute('width'));
}

function spanOf(el: Element, name: 'colspan' | 'rowspan' | 'span'): number {
  const n = Number.parseInt(el.getAttribute(name) ?? '1', 10);
  return Number.isFinite(n) && n >= 1 ? n : 1;
}

function directRows(table: Element): Element[] {
  const rows: Element[] = [];
  for (const child of Array.from(table.children)) {
    const tag = child.tagName.toLowerCase();
    if (tag === 'tr') rows.push(child);
    else if (tag === 'thead' || tag === 'tbody' || tag === 'tfoot') {
      for (const r of Array.from(child.children)) if (r.tagName.toLowerCase() === 'tr') rows.push(r);
    }
  }
  return rows;
}

function cellsOf(row: Element): Element[] {
  return Array.from(row.children).filter((c) => /^t[dh]$/i.test(c.tagName));
}

interface PlacedCell {
  el: Element;
  col: number;
  colspan: number;
}

/** Lays the cells on a grid (rowspans and colspans), giving each its first column. */
function placeCells(rows: Element[]): { placed: PlacedCell[]; columns: number } {
  const taken: boolean[][] = [];
  const placed: PlacedCell[] = [];
  let columns = 0;
  rows.forEach((row, r) => {
    taken[r] ??= [];
    let col = 0;
    for (const cell of cellsOf(row)) {
      while (taken[r][col]) col += 1;
      const colspan = spanOf(cell, 'colspan');
      const rowspan = spanOf(cell, 'rowspan');
      for (let dr = 0; dr < rowspan && r + dr < rows.length; dr += 1) {
        taken[r + dr] ??= [];
        for (let dc = 0; dc < colspan; dc += 1) taken[r + dr][col + dc] = true;
      }
      placed.push({ el: cell, col, colspan });
      col += colspan;
      columns = Math.max(columns, col);
    }
  });
  return { placed, columns };
}

/**
 * Column widths in pixels (null where unknown) from, in this order of trust:
 * column definitions, the cells' width lists, the cells' own widths, and the
 * rest of the table width.
 */
export function tableColumnWidths(table: Element): (number | null)[] {
  const rows = directRows(table);
  const { placed, columns } = placeCells(rows);
  const tableWidth = toPx(elementWidth(table), null);
  const widths: (number | null)[] = Array(columns).fill(null);

  let colIndex = 0;
  for (const col of Array.from(table.querySelectorAll('col'))) {
    if (col.closest('table') !== table) continue;
    const span = spanOf(col, 'span');
    const w = toPx(elementWidth(col), tableWidth);
    for (let i = 0; i < span && colIndex < columns; i += 1, colIndex += 1) {
      if (w && widths[colIndex] === null) widths[colIndex] = w;
    }
  }

  for (const { el, col, colspan } of placed) {
    const list = (el.getAttribute('colwidth') ?? el.getAttribute('data-colwidth') ?? '')
      .split(',')
      .map((s) => Number(s.trim()));
    if (list.length !== colspan) continue;
    list.forEach((w, i) => {
      if (w > 0 && widths[col + i] === null) widths[col + i] = w;
    });
  }

  // Single-column cells first: they pin a column exactly; wider cells then spread
  // what is left of their width over their columns that are still unknown.
  const ordered = [...placed].sort((a, b) => a.colspan - b.colspan);
  for (const { el, col, colspan } of ordered) {
    const w = toPx(elementWidth(el), tableWidth);
    if (!w) continue;
    let known = 0;
    const unknown: number[] = [];
    for (let i = col; i < col + colspan && i < columns; i += 1) {
      if (widths[i] === null) unknown.push(i);
      else known += widths[i] as number;
    }
    const rest = w - known;
    if (unknown.length > 0 && rest > 0) for (const i of unknown) widths[i] = rest / unknown.length;
  }

  if (tableWidth) {
    const unknown = widths.flatMap((w, i) => (w === null ? [i] : []));
    const rest = tableWidth - widths.reduce<number>((s, w) => s + (w ?? 0), 0);
    if (unknown.length > 0 && rest > 0) for (const i of unknown) widths[i] = rest / unknown.length;
  }
  return widths.map((w) => (w === null ? null : Math.max(1, Math.round(w))));
}

function stripSizing(el: Element): void {
  for (const name of STRIPPED_ATTRIBUTES) el.removeAttribute(name);
  const style = (el as HTMLElement).style;
  if (!style) return;
  const doomed: string[] = [];
  for (let i = 0; i < style.length; i += 1) {
    const name = style.item(i);
    if (STRIPPED_STYLES.has(name) || name.startsWith('mso-')) doomed.push(name);
  }
  // Word writes mso-* declarations that a CSS parser drops; remove them from the text too.
  for (const name of doomed) style.removeProperty(name);
  const raw = el.getAttribute('style');
  if (raw && /mso-/i.test(raw)) {
    const kept = raw
      .split(';')
      .filter((d) => !/^\s*mso-/i.test(d) && d.trim() !== '')
      .join(';');
    if (kept) el.setAttribute('style', kept);
    else el.removeAttribute('style');
  }
  if (el.getAttribute('style') === '') el.removeAttribute('style');
}

/** Normalises one foreign table in place: widths into the cells' lists, sizing removed. */
export function normalizeForeignTable(table: Element): void {
  const widths = tableColumnWidths(table);
  const rows = directRows(table);
  const { placed } = placeCells(rows);
  for (const { el, col, colspan } of placed) {
    const list = widths.slice(col, col + colspan);
    el.removeAttribute('data-colwidth');
    if (list.length === colspan && list.every((w) => w !== null)) el.setAttribute('colwidth', list.join(','));
    else el.removeAttribute('colwidth');
  }
  stripSizing(table);
  for (const el of Array.from(table.querySelectorAll('col, colgroup, tr, td, th, thead, tbody, tfoot'))) {
    if (el.closest('table') === table) stripSizing(el);
  }
}

/** Makes the first row's cells header cells when that row has none. */
export function promoteFirstRowToHeader(table: Element): void {
  const first = directRows(table)[0];
  if (!first) return;
  const cells = cellsOf(first);
  if (cells.length === 0 || cells.some((c) => c.tagName.toLowerCase() === 'th')) return;
  const doc = table.ownerDocument;
  for (const td of cells) {
    const th = doc.createElement('th');
    for (const attr of Array.from(td.attributes)) th.setAttribute(attr.name, attr.value);
    while (td.firstChild) th.appendChild(td.firstChild);
    td.replaceWith(th);
  }
}

/** Whether clipboard markup was copied from a ProseMirror editor (it carries the slice marker). */
export function isEditorClipboard(html: string): boolean {
  return /data-pm-slice/.test(html);
}

/** Whether editor clipboard markup holds whole blocks (not cells cut out of a table). */
function isClosedEditorSlice(doc: Document): boolean {
  const marker = doc.querySelector('[data-pm-slice]')?.getAttribute('data-pm-slice') ?? '';
  return /^0 0 /.test(marker);
}

/**
 * The pasted markup with every table normalised (when it comes from elsewhere)
 * and given a header row. Returns the input unchanged when it holds no table.
 */
export function normalizePastedTables(html: string, parser: DOMParser = new DOMParser()): string {
  if (!/<table[\s>]/i.test(html)) return html;
  const doc = parser.parseFromString(html, 'text/html');
  const tables = Array.from(doc.querySelectorAll('table'));
  if (tables.length === 0) return html;
  const foreign = !isEditorClipboard(html);
  // Cells copied out of one of our own tables keep their kind: they are pasted into a table.
  const wholeTables = foreign || isClosedEditorSlice(doc);
  for (const table of tables) {
    if (foreign) normalizeForeignTable(table);
    if (wholeTables) promoteFirstRowToHeader(table);
  }
  return doc.body.innerHTML;
}
