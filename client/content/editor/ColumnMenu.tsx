// The column menu of a table ("⋯" on a first-row cell): alignment of the
// column and merging or splitting cells.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { Editor } from '@tiptap/react';
import type { CellAlign } from '../body';
import type { ColumnMenuRequest } from './extensions/bridge';
import { columnAlign, mergeOrSplitCommand, setColumnAlign } from './extensions/tableUi';
import { columnMenuPosition } from './columnMenuPosition';

const ALIGNMENTS: { value: CellAlign; label: string }[] = [
  { value: 'left', label: '左对齐' },
  { value: 'center', label: '居中' },
  { value: 'right', label: '右对齐' },
];

export interface ColumnMenuProps {
  editor: Editor;
  request: ColumnMenuRequest;
  onClose: () => void;
}

export function ColumnMenu({ editor, request, onClose }: ColumnMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number }>({ left: request.anchor.left, top: request.anchor.bottom + 4 });
  const current = columnAlign(editor.state, request.tablePos, request.column);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const rect = el.getBoundingClientRect();
    setPosition(
      columnMenuPosition(
        request.anchor,
        { width: rect.width, height: rect.height },
        { width: window.innerWidth, height: window.innerHeight },
      ),
    );
  }, [request]);

  useEffect(() => {
    const onPress = (event: PointerEvent) => {
      if (!ref.current?.contains(event.target as Node)) onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [onClose]);

  return (
    <div
      ref={ref}
      className="ml-column-menu"
      role="menu"
      aria-label="列格式操作"
      style={{ position: 'fixed', left: position.left, top: position.top }}
    >
      {ALIGNMENTS.map(({ value, label }) => (
        <button
          key={value}
          type="button"
          role="menuitemradio"
          aria-checked={current === value}
          className="ml-menu-item"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            setColumnAlign(editor.state, editor.view.dispatch, request.tablePos, request.column, value);
            onClose();
          }}
        >
          <span className="ml-menu-tick" aria-hidden="true">
            {current === value ? '✓' : ''}
          </span>
          {label}
        </button>
      ))}
      <div className="ml-menu-separator" role="separator" />
      <button
        type="button"
        role="menuitem"
        className="ml-menu-item"
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => {
          mergeOrSplitCommand(editor.state, editor.view.dispatch);
          onClose();
        }}
      >
        <span className="ml-menu-tick" aria-hidden="true" />
        合并 / 拆分单元格
      </button>
    </div>
  );
}
