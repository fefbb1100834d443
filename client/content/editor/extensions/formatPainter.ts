// The format painter: takes the format at the selection and applies it to the
// next selection made with the pointer or the keyboard, once or until Escape.

import { Extension, type Editor } from '@tiptap/core';
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import type { Mark, NodeType } from '@tiptap/pm/model';

export type PainterMode = 'off' | 'once' | 'persistent';

const LISTS = new Set(['bulletList', 'orderedList', 'taskList']);

export interface CapturedFormat {
  blockType: string;
  blockAttrs: Record<string, unknown>;
  list: { type: string; itemType: string; attrs: Record<string, unknown> } | null;
  inBlockquote: boolean;
  /** The source cell's alignment, or undefined when the source was not in a table cell. */
  cellAlign: string | null | undefined;
  marks: Mark[];
}

export interface PainterState {
  mode: PainterMode;
  format: CapturedFormat | null;
}

export const formatPainterKey = new PluginKey<PainterState>('mlFormatPainter');

function innermostList(state: EditorState) {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d -= 1) {
    const node = $from.node(d);
    if (LISTS.has(node.type.name)) return { node, pos: $from.before(d), item: $from.node(d + 1) };
  }
  return null;
}

function ancestorNamed(state: EditorState, names: string[]) {
  const { $from } = state.selection;
  for (let d = $from.depth; d > 0; d -= 1) if (names.includes($from.node(d).type.name)) return $from.node(d);
  return null;
}

export function captureFormat(state: EditorState): CapturedFormat {
  const { $from, empty } = state.selection;
  const list = innermostList(state);
  const cell = ancestorNamed(state, ['tableCell', 'tableHeader']);
  let marks: readonly Mark[] = state.storedMarks ?? $from.marks();
  if (!empty) {
    // The first text of the selection decides the marks.
    let first: readonly Mark[] | null = null;
    state.doc.nodesBetween(state.selection.from, state.selection.to, (node) => {
      if (first === null && node.isText) first = node.marks;
      return first === null;
    });
    if (first) marks = first;
  }
  return {
    blockType: $from.parent.type.name,
    blockAttrs: { ...$from.parent.attrs },
    list: list ? { type: list.node.type.name, itemType: list.item?.type.name ?? 'listItem', attrs: { ...list.node.attrs } } : null,
    inBlockquote: ancestorNamed(state, ['blockquote']) !== null,
    cellAlign: cell ? ((cell.attrs.textAlign as string | null) ?? null) : undefined,
    marks: marks.filter((m) => m.type.name !== 'link'),
  };
}

/** Applies a captured format to the editor's current selection. */
export function applyFormat(editor: Editor, format: CapturedFormat): void {
  const schema = editor.schema;
  const chain = editor.chain();
  const blockType = schema.nodes[format.blockType] as NodeType | undefined;
  if (blockType && blockType.isTextblock) {
    chain.command(({ tr, state }) => {
      const { from, to } = tr.selection;
      const attrs = { ...format.blockAttrs };
      state.doc.nodesBetween(from, to, (node, pos) => {
        if (!node.isTextblock) return true;
        const mapped = tr.mapping.map(pos);
        const current = tr.doc.nodeAt(mapped);
        if (current && (current.type !== blockType || JSON.stringify(current.attrs) !== JSON.stringify(attrs))) {
          const allowedAttrs = Object.fromEntries(Object.keys(blockType.spec.attrs ?? {}).map((k) => [k, attrs[k]]));
          try {
            tr.setBlockType(mapped, mapped + current.nodeSize - 1, blockType, allowedAttrs);
          } catch {
            // A block that cannot take this type (e.g. in a code-only place) keeps its own.
          }
        }
        return false;
      });
      return true;
    });
  }
  chain.command(({ state, commands, tr }) => {
    const current = innermostList(state);
    if (!format.list) {
      for (let i = 0; i < 10 && innermostList(state); i += 1) {
        if (!commands.liftListItem('listItem') && !commands.liftListItem('taskItem')) break;
      }
      return true;
    }
    if (!current || current.node.type.name !== format.list.type) {
      commands.toggleList(format.list.type, format.list.itemType);
    }
    const after = innermostList(state);
    if (after && after.node.type.name === format.list.type) {
      const pos = tr.mapping.map(after.pos);
      const node = tr.doc.nodeAt(pos);
      if (node) tr.setNodeMarkup(pos, undefined, { ...node.attrs, ...format.list.attrs });
    }
    return true;
  });
  chain.command(({ state, commands }) => {
    const inQuote = ancestorNamed(state, ['blockquote']) !== null;
    if (format.inBlockquote && !inQuote) commands.wrapIn('blockquote');
    else if (!format.inBlockquote && inQuote) commands.lift('blockquote');
    return true;
  });
  if (format.cellAlign !== undefined) {
    chain.command(({ state, commands }) => {
      if (ancestorNamed(state, ['tableCell', 'tableHeader'])) commands.setCellAttribute('textAlign', format.cellAlign);
      return true;
    });
  }
  chain.command(({ tr }) => {
    const { from, to, empty } = tr.selection;
    if (empty) {
      const links = (tr.storedMarks ?? tr.selection.$from.marks()).filter((m) => m.type.name === 'link');
      tr.setStoredMarks([...format.marks, ...links]);
      return true;
    }
    for (const type of Object.values(schema.marks)) if (type.name !== 'link') tr.removeMark(from, to, type);
    for (const mark of format.marks) tr.addMark(from, to, mark);
    return true;
  });
  chain.run();
}

export function setPainterMode(editor: Editor, mode: PainterMode): void {
  const format = mode === 'off' ? null : captureFormat(editor.state);
  editor.view.dispatch(editor.state.tr.setMeta(formatPainterKey, { mode, format } satisfies PainterState));
}

export const FormatPainter = Extension.create({
  name: 'mlFormatPainter',
  addKeyboardShortcuts() {
    return {
      Escape: () => {
        const painter = formatPainterKey.getState(this.editor.state);
        if (!painter || painter.mode === 'off') return false;
        setPainterMode(this.editor, 'off');
        return true;
      },
    };
  },
  addProseMirrorPlugins() {
    const editor = this.editor;
    const applyNow = () => {
      const painter = formatPainterKey.getState(editor.state);
      if (!painter || painter.mode === 'off' || !painter.format || !editor.isEditable) return;
      applyFormat(editor, painter.format);
      if (painter.mode === 'once') setPainterMode(editor, 'off');
    };
    return [
      new Plugin<PainterState>({
        key: formatPainterKey,
        state: {
          init: () => ({ mode: 'off', format: null }),
          apply: (tr, value) => (tr.getMeta(formatPainterKey) as PainterState | undefined) ?? value,
        },
        props: {
          handleDOMEvents: {
            mouseup: () => {
              // Let the selection of this press settle first. A plain click that only
              // places the caret is not the selection the painter waits for.
              setTimeout(() => {
                if (!editor.state.selection.empty) applyNow();
              }, 0);
              return false;
            },
            keyup: (_view, event) => {
              // A keyboard selection is finished when Shift is let go.
              if (event.key === 'Shift' && !editor.state.selection.empty) applyNow();
              return false;
            },
          },
        },
      }),
    ];
  },
});
