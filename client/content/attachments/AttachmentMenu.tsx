import { useEffect, useRef } from 'react';
import { attachmentMenuPosition, ATTACHMENT_MENU_HEIGHT, ATTACHMENT_MENU_WIDTH } from './menuPosition';
import './attachments.css';

export interface AttachmentMenuProps {
  /** The pointer position of the secondary click, in window coordinates. */
  readonly x: number;
  readonly y: number;
  /** "另存为": download the attachment. The menu closes first. */
  readonly onSaveAs: () => void;
  readonly onClose: () => void;
}

/**
 * The menu of a secondary click on an attachment link. Closes on a press outside it,
 * Escape, a window resize or any scroll.
 */
export function AttachmentMenu({ x, y, onSaveAs, onClose }: AttachmentMenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);
  const { left, top } = attachmentMenuPosition(x, y, window.innerWidth, window.innerHeight);

  useEffect(() => {
    menuRef.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    const onPress = (event: PointerEvent | MouseEvent) => {
      if (!menuRef.current?.contains(event.target as Node)) onClose();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') onClose();
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('resize', onClose);
    window.addEventListener('scroll', onClose, true);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('resize', onClose);
      window.removeEventListener('scroll', onClose, true);
    };
  }, [onClose]);

  return (
    <div
      ref={menuRef}
      className="attachment-menu"
      role="menu"
      aria-label="附件操作"
      style={{ left, top, minWidth: ATTACHMENT_MENU_WIDTH, minHeight: ATTACHMENT_MENU_HEIGHT }}
      onContextMenu={(event) => event.preventDefault()}
    >
      <button
        type="button"
        role="menuitem"
        onClick={() => {
          onClose();
          onSaveAs();
        }}
      >
        另存为
      </button>
    </div>
  );
}
