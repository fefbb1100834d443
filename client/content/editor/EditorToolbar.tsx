// The editor's toolbar ("文本格式"). Every button keeps the text selection:
// pressing it does not take the focus from the editing area.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useEditorState, type Editor } from '@tiptap/react';
import { NodeSelection } from '@tiptap/pm/state';
import { ALLOWED_FONT_SIZES } from '../body';
import { ColorPalette } from './ColorPalette';
import { applyColor, applyFontSize, shownStyle } from './commands';
import type { EditorBridge } from './extensions/bridge';
import { foldingKey, toggleFoldMode } from './extensions/foldingView';
import { formatPainterKey, setPainterMode } from './extensions/formatPainter';
import { changeIndent } from './extensions/indentation';
import { insertTableCommand } from './extensions/tableUi';

export const TOOLBAR_LABEL = '文本格式';
export const PAINTER_TITLE = '单击刷一次，双击连续刷，按 Esc 退出';
export const INDENT_TITLE = '整段缩进2字符宽度，可叠加；列表内嵌套一层';
export const OUTDENT_TITLE = '整段减少缩进2字符宽度；列表内上移一层';
export const ATTACH_TITLE = '插入任意类型附件（单个不超过 20 MiB；PDF/DOCX 双击预览；右键另存为）';
export const FOLD_LABEL = '按默认级别折叠内容';
export const UNFOLD_LABEL = '展开全部内容';

interface ToolbarState {
  ready: boolean;
  bold: boolean;
  italic: boolean;
  strike: boolean;
  h1: boolean;
  h2: boolean;
  h3: boolean;
  bulletList: boolean;
  orderedList: boolean;
  taskList: boolean;
  blockquote: boolean;
  codeBlock: boolean;
  inTable: boolean;
  canFold: boolean;
  foldMode: boolean;
  painter: string;
  size: number;
  color: string;
}

function readState(editor: Editor, bridge: EditorBridge): ToolbarState {
  const state = editor.state;
  const fold = foldingKey.getState(state);
  const shown = shownStyle(state, bridge.prefs);
  const { $from } = state.selection;
  let inTable = false;
  for (let d = $from.depth; d > 0; d -= 1) if ($from.node(d).type.name === 'table') inTable = true;
  if (!inTable && state.selection instanceof NodeSelection) inTable = state.selection.node.type.name === 'table';
  return {
    ready: !editor.isDestroyed,
    bold: editor.isActive('bold'),
    italic: editor.isActive('italic'),
    strike: editor.isActive('strike'),
    h1: editor.isActive('heading', { level: 1 }),
    h2: editor.isActive('heading', { level: 2 }),
    h3: editor.isActive('heading', { level: 3 }),
    bulletList: editor.isActive('bulletList'),
    orderedList: editor.isActive('orderedList'),
    taskList: editor.isActive('taskList'),
    blockquote: editor.isActive('blockquote'),
    codeBlock: editor.isActive('codeBlock'),
    inTable,
    canFold: Boolean(fold?.canFold),
    foldMode: Boolean(fold?.foldMode),
    painter: formatPainterKey.getState(state)?.mode ?? 'off',
    size: shown.size,
    color: shown.color,
  };
}

interface ToolProps {
  label: string;
  title?: string;
  active?: boolean;
  disabled?: boolean;
  onPress: () => void;
  onDoublePress?: () => void;
  children: ReactNode;
  className?: string;
}

function Tool({ label, title, active, disabled, onPress, onDoublePress, children, className }: ToolProps) {
  return (
    <button
      type="button"
      className={`ml-tool${active ? ' is-active' : ''}${className ? ` ${className}` : ''}`}
      aria-label={label}
      title={title ?? label}
      aria-pressed={active === undefined ? undefined : active}
      disabled={disabled}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onPress}
      onDoubleClick={onDoublePress}
    >
      {children}
    </button>
  );
}

type TableAction = '' | 'insert' | 'addRow' | 'deleteRow' | 'addColumn' | 'deleteColumn';

function runTableAction(editor: Editor, action: TableAction): void {
  const chain = editor.chain().focus();
  switch (action) {
    case 'insert':
      chain.command(({ state, dispatch }) => insertTableCommand(state, dispatch)).run();
      break;
    case 'addRow':
      chain.addRowAfter().run();
      break;
    case 'deleteRow':
      chain.deleteRow().run();
      break;
    case 'addColumn':
      chain.addColumnAfter().run();
      break;
    case 'deleteColumn':
      chain.deleteColumn().run();
      break;
    default:
      break;
  }
}

export interface EditorToolbarProps {
  editor: Editor;
  bridge: EditorBridge;
  uploading: boolean;
  onInsertAttachment: () => void;
}

export function EditorToolbar({ editor, bridge, uploading, onInsertAttachment }: EditorToolbarProps) {
  const s = useEditorState({ editor, selector: ({ editor: e }) => readState(e, bridge) });
  const [moreOpen, setMoreOpen] = useState(false);
  const moreRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!moreOpen) return;
    const onPress = (event: PointerEvent) => {
      if (!moreRef.current?.contains(event.target as Node)) setMoreOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setMoreOpen(false);
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [moreOpen]);

  const run = (fn: () => void, inMore: boolean) => () => {
    fn();
    if (inMore) setMoreOpen(false);
  };

  const painterPress = () => {
    setPainterMode(editor, s.painter === 'off' ? 'once' : 'off');
  };
  const painterDoublePress = () => setPainterMode(editor, 'persistent');

  const foldLabel = s.foldMode ? UNFOLD_LABEL : FOLD_LABEL;
  const indent = (direction: 1 | -1) => () => {
    editor.commands.command(({ state, dispatch }) => changeIndent(direction)(state, dispatch));
    editor.commands.focus();
  };

  const bold = (inMore: boolean) => (
    <Tool label="粗体" active={s.bold} onPress={run(() => editor.chain().focus().toggleBold().run(), inMore)}>
      <b>B</b>
    </Tool>
  );
  const italic = (inMore: boolean) => (
    <Tool label="斜体" active={s.italic} onPress={run(() => editor.chain().focus().toggleItalic().run(), inMore)}>
      <i>I</i>
    </Tool>
  );
  const strike = (inMore: boolean) => (
    <Tool label="删除线" active={s.strike} onPress={run(() => editor.chain().focus().toggleStrike().run(), inMore)}>
      <s>S</s>
    </Tool>
  );
  const fold = (inMore: boolean) => (
    <Tool
      label={foldLabel}
      active={s.foldMode}
      disabled={!s.canFold && !s.foldMode}
      onPress={run(() => toggleFoldMode(editor.view, bridge), inMore)}
    >
      {s.foldMode ? '⊞' : '⊟'}
    </Tool>
  );
  const size = (inMore: boolean) => (
    <select
      className="ml-tool ml-size"
      aria-label="字号"
      title="字号"
      disabled={!s.ready}
      value={String(s.size)}
      onChange={(event) => {
        applyFontSize(editor, Number(event.target.value));
        editor.commands.focus();
        if (inMore) setMoreOpen(false);
      }}
    >
      {ALLOWED_FONT_SIZES.map((n) => (
        <option key={n} value={String(n)}>
          {n}px
        </option>
      ))}
    </select>
  );
  const palette = () => (
    <ColorPalette
      value={s.color}
      onChange={(color) => {
        applyColor(editor, color);
        editor.commands.focus();
      }}
    />
  );
  const quote = (inMore: boolean) => (
    <Tool label="引用" active={s.blockquote} onPress={run(() => editor.chain().focus().toggleBlockquote().run(), inMore)}>
      ❝
    </Tool>
  );
  const codeBlock = (inMore: boolean) => (
    <Tool label="代码块" active={s.codeBlock} onPress={run(() => editor.chain().focus().toggleCodeBlock().run(), inMore)}>
      {'</>'}
    </Tool>
  );
  const outdent = (inMore: boolean) => (
    <Tool label="减少缩进" title={OUTDENT_TITLE} onPress={run(indent(-1), inMore)}>
      ⇤
    </Tool>
  );
  const tableOps = (inMore: boolean) => (
    <select
      className="ml-tool ml-table-ops"
      aria-label="表格操作"
      title="表格操作"
      value=""
      onChange={(event) => {
        runTableAction(editor, event.target.value as TableAction);
        if (inMore) setMoreOpen(false);
      }}
    >
      <option value="">表格</option>
      <option value="insert">增加表</option>
      <option value="addRow" disabled={!s.inTable}>
        增加行
      </option>
      <option value="deleteRow" disabled={!s.inTable}>
        删除行
      </option>
      <option value="addColumn" disabled={!s.inTable}>
        增加列
      </option>
      <option value="deleteColumn" disabled={!s.inTable}>
        删除列
      </option>
    </select>
  );
  const undo = (inMore: boolean) => (
    <Tool label="撤销" disabled={!s.ready} onPress={run(() => editor.chain().focus().undo().run(), inMore)}>
      ↶
    </Tool>
  );
  const redo = (inMore: boolean) => (
    <Tool label="重做" disabled={!s.ready} onPress={run(() => editor.chain().focus().redo().run(), inMore)}>
      ↷
    </Tool>
  );
  const attach = (inMore: boolean) => (
    <Tool
      label={uploading ? '附件上传中' : '插入附件'}
      title={uploading ? '正在上传附件…' : inMore ? '插入附件' : ATTACH_TITLE}
      disabled={uploading}
      onPress={run(onInsertAttachment, inMore)}
    >
      {uploading ? '附件上传中' : <PaperclipIcon />}
    </Tool>
  );

  return (
    <div className="ml-toolbar" role="toolbar" aria-label={TOOLBAR_LABEL}>
      <Tool
        label="格式刷"
        title={PAINTER_TITLE}
        active={s.painter !== 'off'}
        onPress={painterPress}
        onDoublePress={painterDoublePress}
        className={s.painter === 'persistent' ? 'is-persistent' : undefined}
      >
        <BrushIcon />
      </Tool>
      <span className="ml-narrow-hide">
        {bold(false)}
        {italic(false)}
        {strike(false)}
      </span>
      <Tool label="一级标题" active={s.h1} onPress={() => editor.chain().focus().toggleHeading({ level: 1 }).run()}>
        H1
      </Tool>
      <Tool label="二级标题" active={s.h2} onPress={() => editor.chain().focus().toggleHeading({ level: 2 }).run()}>
        H2
      </Tool>
      <Tool label="三级标题" active={s.h3} onPress={() => editor.chain().focus().toggleHeading({ level: 3 }).run()}>
        H3
      </Tool>
      <span className="ml-narrow-hide">
        {fold(false)}
        {size(false)}
        {palette()}
      </span>
      <Tool label="无序列表" active={s.bulletList} onPress={() => editor.chain().focus().toggleBulletList().run()}>
        •
      </Tool>
      <Tool
        label="有序列表"
        title="有序列表（1. 2. 3.）"
        active={s.orderedList}
        onPress={() => editor.chain().focus().toggleOrderedList().run()}
      >
        1.
      </Tool>
      <Tool label="待办列表" active={s.taskList} onPress={() => editor.chain().focus().toggleTaskList().run()}>
        ☑
      </Tool>
      <span className="ml-narrow-hide">
        {quote(false)}
        {codeBlock(false)}
      </span>
      <Tool label="缩进" title={INDENT_TITLE} onPress={indent(1)}>
        ⇥
      </Tool>
      <span className="ml-narrow-hide">
        {outdent(false)}
        {tableOps(false)}
        {undo(false)}
        {attach(false)}
      </span>
      <div className="ml-more" ref={moreRef}>
        <Tool label="更多格式" active={moreOpen} onPress={() => setMoreOpen((o) => !o)}>
          ⋯
        </Tool>
        {moreOpen && (
          <div className="ml-more-group" role="group" aria-label="更多格式">
            {bold(true)}
            {italic(true)}
            {strike(true)}
            {fold(true)}
            {size(true)}
            {palette()}
            {quote(true)}
            {codeBlock(true)}
            {outdent(true)}
            {tableOps(true)}
            {undo(true)}
            {redo(true)}
            {attach(true)}
          </div>
        )}
      </div>
    </div>
  );
}

// Drawn icons rather than emoji: many desktops (and the Linux webview) have no
// colour emoji font, and a missing glyph shows as an empty box.
function BrushIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" strokeLinejoin="round">
      <path d="M13.5 2.5 8 8" />
      <path d="M8 8c-1.7-.6-3.4.3-3.8 2.1-.3 1.3-1 2.1-2.2 2.6 2.7 1 5.6.4 6.5-1.6.4-1 .2-2.3-.5-3.1Z" />
    </svg>
  );
}

function PaperclipIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" strokeLinejoin="round">
      <path d="M13 7.5 8 12.5a3.2 3.2 0 0 1-4.5-4.5l5.3-5.3a2.1 2.1 0 0 1 3 3L6.5 10.9a1 1 0 0 1-1.5-1.5L10 4.5" />
    </svg>
  );
}
