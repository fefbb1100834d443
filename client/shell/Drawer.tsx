import { useEffect, useId, useRef, type KeyboardEvent, type ReactNode, type RefObject, type TouchEvent } from 'react';
import { Icon } from '../ui/icons';
import { isLeftSwipe, type Point } from './layout';

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export interface DrawerProps {
  open: boolean;
  showsTodoResults: boolean;
  onClose(): void;
  /** The button that opened the drawer; it gets the focus back on close. */
  returnFocus: RefObject<HTMLButtonElement | null>;
  children: ReactNode;
}

/**
 * The left column as a modal drawer in the narrow layout. While open the page
 * does not scroll, Tab cycles inside, Escape and a leftward swipe close it.
 */
export function Drawer({ open, showsTodoResults, onClose, returnFocus, children }: DrawerProps) {
  const panel = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const touchStart = useRef<Point | null>(null);
  const headingId = useId();
  const title = showsTodoResults ? '筛选后的待办' : '日历与主题树';

  useEffect(() => {
    if (!open) return;
    const body = document.body;
    const previous = body.style.overflow;
    body.style.overflow = 'hidden';
    const frame = requestAnimationFrame(() => closeButton.current?.focus());
    const timer = window.setTimeout(() => closeButton.current?.focus(), 80);
    return () => {
      body.style.overflow = previous;
      cancelAnimationFrame(frame);
      window.clearTimeout(timer);
      requestAnimationFrame(() => returnFocus.current?.focus());
    };
  }, [open, returnFocus]);

  if (!open) return null;

  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    if (event.key === 'Escape') {
      event.stopPropagation();
      onClose();
      return;
    }
    if (event.key !== 'Tab') return;
    const items = Array.from(panel.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? []).filter(
      (el) => el.offsetParent !== null || el === document.activeElement,
    );
    event.preventDefault();
    if (items.length === 0) return;
    const index = items.indexOf(document.activeElement as HTMLElement);
    const next = event.shiftKey
      ? items[index <= 0 ? items.length - 1 : index - 1]
      : items[index < 0 || index === items.length - 1 ? 0 : index + 1];
    next.focus();
  }

  function onTouchStart(event: TouchEvent) {
    const t = event.touches[0];
    touchStart.current = t ? { x: t.clientX, y: t.clientY } : null;
  }

  function onTouchEnd(event: TouchEvent) {
    const start = touchStart.current;
    touchStart.current = null;
    const t = event.changedTouches[0];
    if (start && t && isLeftSwipe(start, { x: t.clientX, y: t.clientY })) onClose();
  }

  return (
    <div className="ml-drawer-layer">
      <div className="ml-drawer-backdrop" onClick={onClose} aria-hidden="true" />
      <div
        ref={panel}
        className="ml-drawer"
        role="dialog"
        aria-modal="true"
        aria-label={showsTodoResults ? '筛选后的待办' : '日历和主题树'}
        aria-describedby={headingId}
        onKeyDown={onKeyDown}
        onTouchStart={onTouchStart}
        onTouchEnd={onTouchEnd}
      >
        <div className="ml-drawer-head">
          <h2 id={headingId}>{title}</h2>
          <button ref={closeButton} type="button" className="ml-icon-btn" aria-label="关闭侧边栏" title="关闭侧边栏" onClick={onClose}>
            <Icon name="close" />
          </button>
        </div>
        <div className="ml-drawer-body">{children}</div>
      </div>
    </div>
  );
}
