// Table handling in the editor beyond what the table library does: the whole-
// table handle (select, drag sideways), the column buttons that open the column
// menu, row resizing, the width seeding that keeps a table from jumping when a
// column resize starts, and a click to the right of a table.

import { Extension } from '@tiptap/core';
import { NodeSelection, Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import type { Node as PMNode } from '@tiptap/pm/model';
import { closeHistory } from '@tiptap/pm/history';
import { GapCursor } from '@tiptap/pm/gapcursor';
import { CellSelection, TableMap, columnResizingPluginKey, mergeCells, splitCell } from '@tiptap/pm/tables';
import { MAX_TABLE_OFFSET, normalizeAlign, type CellAlign } from '../../body';
import type { EditorBridge } from './bridge';
import { onlyPlainTextblocksChanged } from './textOnlyChange';

export const MIN_COLUMN_WIDTH = 72;
export const MIN_ROW_HEIGHT = 24;
/** A sideways drag of the handle counts from this many pixels... */
export const MOVE_MIN_DX = 14;
/** ...and when it is at least this many times the vertical movement. */
export const MOVE_DX_OVER_DY = 1.25;

export const TABLE_HANDLE_LABEL = '选择整张表格，选中后拖动此手柄可移动';
export const COLUMN_BUTTON_LABEL = '列格式操作';

const tableUiKey = new PluginKey<TableUiState>('mlTableUi');

interface TableUiState {
  tables: PMNode[];
  decorations: DecorationSet;
}

function findTables(doc: PMNode): { node: PMNode; pos: number }[] {
  const found: { node: PMNode; pos: number }[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === 'table') {
      found.push({ node, pos });
      return false;
    }
    return !node.isTextblock && !node.isAtom;
  });
  return found;
}

function tableAround(state: EditorState, pos: number): { node: PMNode; pos: number } | null {
  const $pos = state.doc.resolve(pos);
  for (let d = $pos.depth; d >= 0; d -= 1) {
    const node = $pos.node(d);
    if (node.type.name === 'table') return { node, pos: d === 0 ? 0 : $pos.before(d) };
  }
  return null;
}

function button(className: string, text: string, label: string): HTMLButtonElement {
  const el = document.createElement('button');
  el.type = 'button';
  el.className = className;
  el.textContent = text;
  el.contentEditable = 'false';
  el.setAttribute('aria-label', label);
  el.title = label;
  el.tabIndex = -1;
  return el;
}

function onPointerDrag(
  start: PointerEvent,
  move: (dx: number, dy: number, event: PointerEvent) => void,
  end: (dx: number, dy: number, event: PointerEvent) => void,
): void {
  const x0 = start.clientX;
  const y0 = start.clientY;
  const onMove = (e: PointerEvent) => move(e.clientX - x0, e.clientY - y0, e);
  const onUp = (e: PointerEvent) => {
    window.removeEventListener('pointermove', onMove);
    window.removeEventListener('pointerup', onUp);
    window.removeEventListener('pointercancel', onUp);
    end(e.clientX - x0, e.clientY - y0, e);
  };
  window.addEventListener('pointermove', onMove);
  window.addEventListener('pointerup', onUp);
  window.addEventListener('pointercancel', onUp);
}

function tableHandle(view: EditorView, getPos: () => number | undefined): HTMLElement {
  const el = button('ml-table-handle', '⠿', TABLE_HANDLE_LABEL);
  el.addEventListener('mousedown', (e) => e.preventDefault());
  el.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    const pos = getPos();
    if (pos === undefined) return;
    const table = tableAround(view.state, pos);
    if (!table) return;
    view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, table.pos)));
    view.focus();
    const tableDom = view.nodeDOM(table.pos) as HTMLElement | null;
    const rect = (tableDom?.querySelector('table') ?? tableDom)?.getBoundingClientRect();
    onPointerDrag(
      event,
      () => {},
      (dx, dy, up) => {
        if (!rect) return;
        if (Math.abs(dx) < MOVE_MIN_DX || Math.abs(dx) < MOVE_DX_OVER_DY * Math.abs(dy)) return;
        // The drop must land within the table's own area (as moved by the drag).
        const left = Math.min(rect.left, rect.left + dx);
        const right = Math.max(rect.right, rect.right + dx);
        if (up.clientY < rect.top || up.clientY > rect.bottom || up.clientX < left || up.clientX > right) return;
        moveTable(view, table.pos, dx);
      },
    );
  });
  return el;
}

/** Moves the table at `tablePos` sideways by `dx` pixels (offset kept within 0..2000). */
export function moveTable(view: EditorView, tablePos: number, dx: number): void {
  const node = view.state.doc.nodeAt(tablePos);
  if (!node || node.type.name !== 'table') return;
  const old = Number(node.attrs.offsetX) || 0;
  const next = Math.max(0, Math.min(MAX_TABLE_OFFSET, Math.round(old + dx)));
  if (next === old) return;
  const tr = closeHistory(view.state.tr.setNodeMarkup(tablePos, undefined, { ...node.attrs, offsetX: next }));
  tr.setSelection(NodeSelection.create(tr.doc, tablePos));
  view.dispatch(tr);
}

function columnButton(column: number, bridge: EditorBridge) {
  return (view: EditorView, getPos: () => number | undefined): HTMLElement => {
    const el = button('ml-column-button', '⋯', COLUMN_BUTTON_LABEL);
    // Keep the cell selection: the menu's merge acts on it.
    el.addEventListener('mousedown', (e) => {
      e.preventDefault();
      e.stopPropagation();
    });
    el.addEventListener('click', (event) => {
      event.preventDefault();
      const pos = getPos();
      if (pos === undefined) return;
      const table = tableAround(view.state, pos);
      if (!table) return;
      bridge.openColumnMenu({ tablePos: table.pos, column, anchor: el.getBoundingClientRect() });
    });
    return el;
  };
}

function rowHandle(view: EditorView, getPos: () => number | undefined): HTMLElement {
  const el = document.createElement('div');
  el.className = 'ml-row-resize';
  el.contentEditable = 'false';
  el.setAttribute('aria-hidden', 'true');
  el.addEventListener('mousedown', (e) => {
    e.preventDefault();
    e.stopPropagation();
  });
  el.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    const pos = getPos();
    if (pos === undefined) return;
    const $pos = view.state.doc.resolve(pos);
    let rowDepth = -1;
    for (let d = $pos.depth; d > 0; d -= 1) if ($pos.node(d).type.name === 'tableRow') rowDepth = d;
    if (rowDepth < 0) return;
    const rowPos = $pos.before(rowDepth);
    const rowDom = view.nodeDOM(rowPos) as HTMLElement | null;
    if (!rowDom) return;
    const startHeight = rowDom.getBoundingClientRect().height;
    const heightFor = (dy: number) => Math.max(MIN_ROW_HEIGHT, Math.round(startHeight + dy));
    onPointerDrag(
      event,
      (_dx, dy) => {
        rowDom.style.height = `${heightFor(dy)}px`;
      },
      (_dx, dy) => {
        const row = view.state.doc.nodeAt(rowPos);
        if (!row || row.type.name !== 'tableRow') return;
        // One undo step per drag, never merged with the edit before it.
        view.dispatch(closeHistory(view.state.tr.setNodeMarkup(rowPos, undefined, { ...row.attrs, minHeight: heightFor(dy) })));
      },
    );
  });
  return el;
}

function buildDecorations(doc: PMNode, tables: { node: PMNode; pos: number }[], bridge: EditorBridge): DecorationSet {
  const decos: Decoration[] = [];
  tables.forEach(({ node: table, pos: tablePos }, t) => {
    let rowPos = tablePos + 1;
    table.forEach((row, _o, r) => {
      let cellPos = rowPos + 1;
      let column = 0;
      row.forEach((cell, _c, i) => {
        const inside = cellPos + 1;
        if (r === 0 && i === 0) {
          decos.push(Decoration.widget(inside, tableHandle, { side: -1, key: `tbl-handle`, ignoreSelection: true, stopEvent: () => true }));
        }
        if (r === 0) {
          decos.push(
            Decoration.widget(inside, columnButton(column, bridge), {
              side: -1,
              key: `tbl-col-${column}`,
              ignoreSelection: true,
              stopEvent: () => true,
            }),
          );
        }
        decos.push(Decoration.widget(inside, rowHandle, { side: -1, key: 'tbl-row', ignoreSelection: true, stopEvent: () => true }));
        column += Number(cell.attrs.colspan) || 1;
        cellPos += cell.nodeSize;
      });
      rowPos += row.nodeSize;
    });
    void t;
  });
  return DecorationSet.create(doc, decos);
}

function sameTables(a: PMNode[], b: { node: PMNode }[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i].node) return false;
  return true;
}

/** Gives every cell of the table its measured width (at least 72 px), outside the undo history. */
export function seedColumnWidths(view: EditorView, tablePos: number): void {
  const table = view.state.doc.nodeAt(tablePos);
  if (!table || table.type.name !== 'table') return;
  const map = TableMap.get(table);
  const start = tablePos + 1;
  const widths: number[] = [];
  for (let col = 0; col < map.width; col += 1) {
    let width = 0;
    for (let row = 0; row < map.height && !width; row += 1) {
      const cellOffset = map.map[row * map.width + col];
      const cell = table.nodeAt(cellOffset);
      const dom = view.nodeDOM(start + cellOffset) as HTMLElement | null;
      if (cell && dom && (Number(cell.attrs.colspan) || 1) === 1) width = dom.getBoundingClientRect().width;
    }
    if (!width) {
      const cellOffset = map.map[col];
      const cell = table.nodeAt(cellOffset);
      const dom = view.nodeDOM(start + cellOffset) as HTMLElement | null;
      if (cell && dom) width = dom.getBoundingClientRect().width / (Number(cell.attrs.colspan) || 1);
    }
    widths.push(Math.max(MIN_COLUMN_WIDTH, Math.round(width)));
  }
  const tr = view.state.tr;
  const seen = new Set<number>();
  for (let i = 0; i < map.map.length; i += 1) {
    const cellOffset = map.map[i];
    if (seen.has(cellOffset)) continue;
    seen.add(cellOffset);
    const cell = table.nodeAt(cellOffset);
    if (!cell) continue;
    const rect = map.findCell(cellOffset);
    const list = widths.slice(rect.left, rect.right);
    const current = cell.attrs.colwidth as number[] | null;
    if (current && current.length === list.length && current.every((w, k) => w === list[k])) continue;
    tr.setNodeMarkup(start + cellOffset, undefined, { ...cell.attrs, colwidth: list });
  }
  if (tr.docChanged) view.dispatch(tr.setMeta('addToHistory', false));
}

/** Places the caret after the table at `tablePos`, adding an empty paragraph when no text block follows. */
export function caretAfterTable(tr: Transaction, tablePos: number): Transaction {
  const table = tr.doc.nodeAt(tablePos);
  if (!table) return tr;
  const after = tablePos + table.nodeSize;
  const next = tr.doc.nodeAt(after);
  if (!next || !next.isTextblock) tr.insert(after, tr.doc.type.schema.nodes.paragraph.create());
  return tr.setSelection(TextSelection.create(tr.doc, after + 1));
}

/**
 * A click right of the table at `tablePos`: the caret goes after the table
 * without changing the document. Before a text block it is a text caret at
 * that block's start; before anything else a gap caret, which becomes a new
 * paragraph only when the user types there.
 */
export function caretAfterTableClick(tr: Transaction, tablePos: number): Transaction {
  const table = tr.doc.nodeAt(tablePos);
  if (!table) return tr;
  const after = tablePos + table.nodeSize;
  const next = tr.doc.nodeAt(after);
  if (next?.isTextblock) return tr.setSelection(TextSelection.create(tr.doc, after + 1));
  // Made directly: the gap cursor's own test refuses a gap before a list,
  // whose first item opens with a paragraph, but typing there still fits
  // the text into a new paragraph.
  return tr.setSelection(new GapCursor(tr.doc.resolve(after)));
}

/**
 * Width seeding waits for the pointer to move: the resize library writes the
 * dragged column's width when the button is released, so a bare press on a
 * border would otherwise change the document. A press released where it
 * started ends the library's drag before it writes.
 */
function seedWhenDragged(view: EditorView, tablePos: number, start: MouseEvent): void {
  let seeded = false;
  const onMove = (e: MouseEvent) => {
    if (seeded || e.clientX === start.clientX) return;
    seeded = true;
    seedColumnWidths(view, tablePos);
  };
  const onUp = () => {
    window.removeEventListener('mousemove', onMove, true);
    window.removeEventListener('mouseup', onUp, true);
    if (seeded) return;
    if (columnResizingPluginKey.getState(view.state)?.dragging) {
      view.dispatch(view.state.tr.setMeta(columnResizingPluginKey, { setDragging: null }));
    }
  };
  // Capture on the window: these run before the library's own listeners.
  window.addEventListener('mousemove', onMove, true);
  window.addEventListener('mouseup', onUp, true);
}

/** "增加表": a 3 × 3 table with a header row; from inside a table, after that table. */
export function insertTableCommand(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  const { table, tableRow, tableHeader, tableCell, paragraph } = state.schema.nodes;
  if (!table) return false;
  if (!dispatch) return true;
  const tr = state.tr;
  const around = tableAround(state, state.selection.from);
  if (around) caretAfterTable(tr, around.pos);
  const rows = [0, 1, 2].map((r) =>
    tableRow.create(null, [0, 1, 2].map(() => (r === 0 ? tableHeader : tableCell).create(null, paragraph.create()))),
  );
  const node = table.create(null, rows);
  const insertAt = tr.selection.from;
  tr.replaceSelectionWith(node);
  // The caret goes into the first cell of the new table.
  const $ = tr.doc.resolve(Math.min(insertAt + 1, tr.doc.content.size));
  tr.setSelection(TextSelection.near($));
  dispatch(tr.scrollIntoView());
  return true;
}

/** The alignment shown for a column: the first-row cell that covers it. */
export function columnAlign(state: EditorState, tablePos: number, column: number): CellAlign | null {
  const table = state.doc.nodeAt(tablePos);
  if (!table || table.type.name !== 'table') return null;
  const map = TableMap.get(table);
  if (column >= map.width) return null;
  const cell = table.nodeAt(map.map[column]);
  return normalizeAlign(cell?.attrs.textAlign) ?? normalizeAlign(cell?.attrs.align);
}

/** Gives `textAlign` to every cell whose span covers the column. */
export function setColumnAlign(state: EditorState, dispatch: ((tr: Transaction) => void) | undefined, tablePos: number, column: number, align: CellAlign): boolean {
  const table = state.doc.nodeAt(tablePos);
  if (!table || table.type.name !== 'table') return false;
  const map = TableMap.get(table);
  if (column >= map.width) return false;
  const tr = state.tr;
  const seen = new Set<number>();
  for (let row = 0; row < map.height; row += 1) {
    const offset = map.map[row * map.width + column];
    if (seen.has(offset)) continue;
    seen.add(offset);
    const cell = table.nodeAt(offset);
    if (cell) tr.setNodeMarkup(tablePos + 1 + offset, undefined, { ...cell.attrs, textAlign: align });
  }
  if (dispatch) dispatch(tr);
  return true;
}

/** Merges the selected cells, or splits the merged cell at the selection. */
export function mergeOrSplitCommand(state: EditorState, dispatch?: (tr: Transaction) => void): boolean {
  if (state.selection instanceof CellSelection && mergeCells(state, dispatch)) return true;
  return splitCell(state, dispatch);
}

export function createTableUiExtension(bridge: EditorBridge) {
  return Extension.create({
    name: 'mlTableUi',
    priority: 1000,
    addProseMirrorPlugins() {
      const editor = this.editor;
      return [
        new Plugin<TableUiState>({
          key: tableUiKey,
          state: {
            init: (_c, state) => {
              const tables = findTables(state.doc);
              return { tables: tables.map((t) => t.node), decorations: buildDecorations(state.doc, tables, bridge) };
            },
            apply: (tr, value, _old, state) => {
              if (!tr.docChanged) return value;
              if (onlyPlainTextblocksChanged(tr)) return { tables: value.tables, decorations: value.decorations.map(tr.mapping, tr.doc) };
              const tables = findTables(state.doc);
              if (sameTables(value.tables, tables)) return { tables: value.tables, decorations: value.decorations.map(tr.mapping, tr.doc) };
              return { tables: tables.map((t) => t.node), decorations: buildDecorations(state.doc, tables, bridge) };
            },
          },
          props: {
            decorations: (state) => (editor.isEditable ? tableUiKey.getState(state)?.decorations : null),
            handleDOMEvents: {
              mousedown: (view, event) => {
                if (!view.editable || event.button !== 0) return false;
                const resize = columnResizingPluginKey.getState(view.state);
                if (resize && resize.activeHandle > -1 && !resize.dragging) {
                  const table = tableAround(view.state, resize.activeHandle);
                  if (table) seedWhenDragged(view, table.pos, event);
                  return false;
                }
                const target = event.target as HTMLElement | null;
                const wrapper = target?.closest?.('.tableWrapper');
                if (!wrapper || target?.closest('table')) return false;
                const tableEl = wrapper.querySelector('table');
                if (!tableEl || event.clientX <= tableEl.getBoundingClientRect().right) return false;
                const firstCell = tableEl.querySelector("td, th");
                if (!firstCell) return false;
                const inside = view.posAtDOM(firstCell, 0);
                const table = tableAround(view.state, inside);
                if (!table) return false;
                event.preventDefault();
                view.dispatch(caretAfterTableClick(view.state.tr, table.pos).scrollIntoView());
                view.focus();
                return true;
              },
            },
          },
        }),
      ];
    },
  });
}
