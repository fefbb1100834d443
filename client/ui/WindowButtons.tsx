import { useCallback, useEffect, useMemo, useState, type MouseEvent } from 'react';
import { windowControls } from '../core/platform/window';

/** The failure text of a window operation, for the places that show it. */
export function windowFailureText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return '窗口操作失败。';
}

function logFailure(error: unknown): void {
  console.error('window operation failed', error);
}

interface WindowButtonsProps {
  /** Where a failed operation goes; logged when not given. */
  onError?: (error: unknown) => void;
  className?: string;
}

/**
 * The desktop window's buttons: minimise, maximise/restore and close.
 * Renders nothing outside the desktop host.
 */
export function WindowButtons({ onError = logFailure, className }: WindowButtonsProps) {
  const controls = useMemo(() => windowControls(), []);
  const [maximized, setMaximized] = useState(false);

  // Read when first shown, after every resize and after each toggle.
  const readMaximized = useCallback(() => {
    controls?.isMaximized().then(setMaximized, onError);
  }, [controls, onError]);

  useEffect(() => {
    if (!controls) return;
    readMaximized();
    return controls.onResize(readMaximized);
  }, [controls, readMaximized]);

  if (!controls) return null;

  const run = (operation: () => Promise<void>, after?: () => void) => () => {
    operation().then(after, onError);
  };

  return (
    <div className={`window-buttons${className ? ` ${className}` : ''}`} role="group" aria-label="窗口控制">
      <button type="button" className="window-button" aria-label="最小化窗口" title="最小化" onClick={run(controls.minimize)}>
        <svg viewBox="0 0 12 12" aria-hidden="true">
          <path d="M2 6.5h8" />
        </svg>
      </button>
      <button
        type="button"
        className="window-button"
        aria-label={maximized ? '还原窗口' : '最大化窗口'}
        title={maximized ? '还原' : '最大化'}
        onClick={run(controls.toggleMaximize, readMaximized)}
      >
        {maximized ? (
          <svg viewBox="0 0 12 12" aria-hidden="true">
            <path d="M3.5 4.5h5v5h-5z M5 4.5V3h4.5v4.5H8.5" />
          </svg>
        ) : (
          <svg viewBox="0 0 12 12" aria-hidden="true">
            <path d="M2.5 2.5h7v7h-7z" />
          </svg>
        )}
      </button>
      <button
        type="button"
        className="window-button window-button--close"
        aria-label="关闭窗口"
        title="关闭"
        onClick={run(controls.close)}
      >
        <svg viewBox="0 0 12 12" aria-hidden="true">
          <path d="M3 3l6 6M9 3l-6 6" />
        </svg>
      </button>
    </div>
  );
}

/**
 * Starts a window drag from a primary-button press on a drag region itself.
 * The second press of a double click is left to the host, which maximises
 * the window on a double click on an element marked `data-mellora-drag-region`.
 */
export function useWindowDrag(onError: (error: unknown) => void = logFailure) {
  return useCallback(
    (event: MouseEvent<HTMLElement>) => {
      const controls = windowControls();
      if (!controls || event.button !== 0 || event.target !== event.currentTarget || event.detail > 1) return;
      event.preventDefault();
      controls.startDragging().catch(onError);
    },
    [onError],
  );
}

/**
 * The window chrome of the full-page screens (connecting, error, sign-in and
 * the mail-link pages) in the desktop host: a 48-pixel drag strip along the
 * top, ending 112 pixels before the right edge, and the window buttons in the
 * top right corner.
 */
export function FullPageWindowChrome({ onError = logFailure }: { onError?: (error: unknown) => void }) {
  const startDrag = useWindowDrag(onError);
  if (!windowControls()) return null;
  return (
    <>
      <div className="window-drag-strip" data-mellora-drag-region="" onMouseDown={startDrag} aria-hidden="true" />
      <WindowButtons className="window-buttons--corner" onError={onError} />
    </>
  );
}
