// Folding by level-1 sections. The plugin keeps fold mode and the explicit
// open/closed state of each section (keyed by the heading's position, mapped
// through every change), hides blocks with node decorations and puts a toggle
// button at the end of every level-1 heading.

import { Extension } from '@tiptap/core';
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import type { Node as PMNode } from '@tiptap/pm/model';
import { canFold, computeHidden, foldModeCaretBlock, sectionOf, type FoldBlock } from '../folding';
import { collapseLevel } from '../editorStyle';
import type { EditorBridge } from './bridge';
import { PREFERENCES_CHANGED } from './numberingView';
import { onlyPlainTextblocksChanged } from './textOnlyChange';
import { UNTITLED_TEXT } from '../../../core/notes';

export const foldingKey = new PluginKey<FoldState>('mlFolding');

export type FoldAction =
  | { type: 'toggleSection'; pos: number }
  | { type: 'openSection'; pos: number }
  | { type: 'setFoldMode'; on: boolean }
  | { type: 'reset' };

export interface FoldState {
  foldMode: boolean;
  /** Explicit states by level-1 heading position. */
  open: Map<number, boolean>;
  /** The level-1 headings the buttons were drawn for. */
  headings: PMNode[];
  /** Per top-level block, when anything is hidden (empty when nothing is). */
  hidden: boolean[];
  canFold: boolean;
  decorations: DecorationSet;
}

function summarize(doc: PMNode): { blocks: FoldBlock[]; starts: number[] } {
  const blocks: FoldBlock[] = [];
  const starts: number[] = [];
  doc.forEach((node, offset) => {
    blocks.push({ headingLevel: node.type.name === 'heading' ? (node.attrs.level as number) : null });
    starts.push(offset);
  });
  return { blocks, starts };
}

function headingText(node: PMNode): string {
  const text = node.textContent.trim();
  return text === '' ? UNTITLED_TEXT : text;
}

function foldButton(open: boolean, text: string) {
  return (view: EditorView, getPos: () => number | undefined): HTMLElement => {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'ml-fold-toggle';
    button.contentEditable = 'false';
    button.textContent = open ? '−' : '+';
    button.setAttribute('aria-label', (open ? '折叠一级标题：' : '展开一级标题：') + text);
    button.title = open ? '折叠一级标题' : '展开一级标题';
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', (event) => {
      event.preventDefault();
      const pos = getPos();
      if (pos === undefined) return;
      const headingPos = view.state.doc.resolve(pos).before(1);
      view.dispatch(view.state.tr.setMeta(foldingKey, { type: 'toggleSection', pos: headingPos } satisfies FoldAction));
    });
    return button;
  };
}

function effectiveOpen(state: Pick<FoldState, 'foldMode' | 'open'>, pos: number): boolean {
  return state.open.get(pos) ?? !state.foldMode;
}

function levelOneHeadings(doc: PMNode): PMNode[] {
  const found: PMNode[] = [];
  doc.forEach((node) => {
    if (node.type.name === 'heading' && node.attrs.level === 1) found.push(node);
  });
  return found;
}

function sameNodes(a: PMNode[], b: PMNode[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i += 1) if (a[i] !== b[i]) return false;
  return true;
}

function canFoldDoc(doc: PMNode): boolean {
  let found = false;
  doc.forEach((node) => {
    if (!found && node.type.name === 'heading' && (node.attrs.level as number) <= 3) found = true;
  });
  return found;
}

function build(doc: PMNode, base: Pick<FoldState, 'foldMode' | 'open'>, level: number): FoldState {
  const { blocks, starts } = summarize(doc);
  const byIndex = new Map<number, boolean>();
  starts.forEach((start, i) => {
    const explicit = base.open.get(start);
    if (explicit !== undefined && blocks[i].headingLevel === 1) byIndex.set(i, explicit);
  });
  const hidden = computeHidden({ blocks, foldMode: base.foldMode, collapseLevel: level, sectionOpen: byIndex });
  const decos: Decoration[] = [];
  blocks.forEach((block, i) => {
    const node = doc.child(i);
    const from = starts[i];
    if (hidden[i]) decos.push(Decoration.node(from, from + node.nodeSize, { class: 'ml-folded' }));
    if (block.headingLevel === 1) {
      const open = effectiveOpen(base, from);
      const text = headingText(node);
      decos.push(
        Decoration.widget(from + node.nodeSize - 1, foldButton(open, text), {
          side: 1,
          key: `fold:${open ? 1 : 0}:${text}`,
          ignoreSelection: true,
          stopEvent: () => true,
        }),
      );
    }
  });
  return {
    foldMode: base.foldMode,
    open: base.open,
    headings: levelOneHeadings(doc),
    hidden,
    canFold: canFold(blocks),
    decorations: DecorationSet.create(doc, decos),
  };
}

function mapOpen(open: Map<number, boolean>, tr: Transaction): Map<number, boolean> {
  if (open.size === 0) return open;
  const next = new Map<number, boolean>();
  for (const [pos, value] of open) {
    const result = tr.mapping.mapResult(pos, 1);
    if (result.deleted) continue;
    const node = tr.doc.nodeAt(result.pos);
    if (node && node.type.name === 'heading' && node.attrs.level === 1) next.set(result.pos, value);
  }
  return next;
}

function topIndex(doc: PMNode, pos: number): number {
  return doc.resolve(Math.min(Math.max(pos, 0), doc.content.size)).index(0);
}

export function createFoldingExtension(bridge: EditorBridge) {
  return Extension.create({
    name: 'mlFolding',
    addProseMirrorPlugins() {
      return [
        new Plugin<FoldState>({
          key: foldingKey,
          state: {
            init: (_config, state) => build(state.doc, { foldMode: false, open: new Map() }, collapseLevel(bridge.prefs)),
            apply: (tr, value, _old, state: EditorState) => {
              const action = tr.getMeta(foldingKey) as FoldAction | undefined;
              const level = collapseLevel(bridge.prefs);
              if (action) {
                let { foldMode } = value;
                let open = mapOpen(value.open, tr);
                if (action.type === 'reset') {
                  foldMode = false;
                  open = new Map();
                } else if (action.type === 'setFoldMode') {
                  foldMode = action.on;
                  open = new Map();
                } else {
                  open = new Map(open);
                  const next = action.type === 'openSection' ? true : !effectiveOpen({ foldMode, open }, action.pos);
                  open.set(action.pos, next);
                }
                return build(state.doc, { foldMode, open }, level);
              }
              if (tr.getMeta(PREFERENCES_CHANGED)) return build(state.doc, value, level);
              if (!tr.docChanged) return value;
              const open = mapOpen(value.open, tr);
              if (onlyPlainTextblocksChanged(tr)) {
                // Same headings, same blocks by index: what is hidden stays hidden.
                return { ...value, open, decorations: value.decorations.map(tr.mapping, tr.doc) };
              }
              if (!value.foldMode && open.size === 0) {
                // Nothing folded: only the level-1 headings' buttons matter. When those
                // headings are the very same nodes as before, mapping is enough.
                const headings = levelOneHeadings(state.doc);
                if (sameNodes(headings, value.headings)) {
                  return { ...value, open, decorations: value.decorations.map(tr.mapping, tr.doc), canFold: canFoldDoc(state.doc) };
                }
              }
              return build(state.doc, { foldMode: value.foldMode, open }, level);
            },
          },
          props: {
            decorations: (state) => foldingKey.getState(state)?.decorations,
          },
          appendTransaction: (transactions, _oldState, newState) => {
            if (!transactions.some((tr) => tr.selectionSet || tr.docChanged)) return null;
            const fold = foldingKey.getState(newState);
            if (!fold || !fold.hidden.some(Boolean)) return null;
            const { from, to } = newState.selection;
            const indices = new Set([topIndex(newState.doc, from), topIndex(newState.doc, to)]);
            const reached = [...indices].filter((i) => fold.hidden[i]);
            if (reached.length === 0) return null;
            if (fold.foldMode) return newState.tr.setMeta(foldingKey, { type: 'setFoldMode', on: false } satisfies FoldAction);
            const { blocks, starts } = summarize(newState.doc);
            const section = sectionOf(blocks, reached[0]);
            if (section === null) return null;
            return newState.tr.setMeta(foldingKey, { type: 'openSection', pos: starts[section] } satisfies FoldAction);
          },
        }),
      ];
    },
  });
}

/** Switches fold mode; entering it clears explicit states and moves the caret to its section's visible heading. */
export function toggleFoldMode(view: EditorView, bridge: EditorBridge): void {
  const fold = foldingKey.getState(view.state);
  if (!fold) return;
  const tr = view.state.tr;
  if (fold.foldMode) {
    view.dispatch(tr.setMeta(foldingKey, { type: 'setFoldMode', on: false } satisfies FoldAction));
    return;
  }
  if (!fold.canFold) return;
  const { blocks, starts } = summarize(view.state.doc);
  const caret = view.state.doc.resolve(view.state.selection.head).index(0);
  const target = foldModeCaretBlock(blocks, caret, collapseLevel(bridge.prefs));
  if (target !== caret) {
    const start = starts[target];
    const node = view.state.doc.child(target);
    tr.setSelection(TextSelection.create(tr.doc, start + node.nodeSize - 1));
  }
  view.dispatch(tr.setMeta(foldingKey, { type: 'setFoldMode', on: true } satisfies FoldAction));
}
