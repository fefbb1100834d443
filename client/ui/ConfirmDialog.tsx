import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
} from 'react';

/** A decision asked of the user. */
export interface ConfirmRequest {
  title: string;
  message: string;
  /** Default "确认". */
  confirmLabel?: string;
  /** `danger` styles the confirm button as destructive and announces an alert dialog. */
  tone?: 'default' | 'danger';
}

/** Asks for a decision: true when confirmed, false when cancelled or superseded. */
export type RequestConfirmation = (request: ConfirmRequest) => Promise<boolean>;

interface OpenRequest extends ConfirmRequest {
  id: number;
  answer: (confirmed: boolean) => void;
}

const ConfirmContext = createContext<RequestConfirmation | null>(null);

/**
 * Holds the one confirmation dialog of the page. Only one request is open at
 * a time: a new request answers the open one with false before it is shown.
 */
export function ConfirmProvider({ children }: { children: ReactNode }) {
  const [open, setOpen] = useState<OpenRequest | null>(null);
  const openRef = useRef<OpenRequest | null>(null);
  const nextId = useRef(1);

  const settle = useCallback((confirmed: boolean) => {
    const current = openRef.current;
    if (!current) return;
    openRef.current = null;
    setOpen(null);
    current.answer(confirmed);
  }, []);

  const request = useCallback<RequestConfirmation>((req) => {
    return new Promise<boolean>((resolve) => {
      openRef.current?.answer(false);
      const entry: OpenRequest = { ...req, id: nextId.current++, answer: resolve };
      openRef.current = entry;
      setOpen(entry);
    });
  }, []);

  // An unmounted provider answers its open request rather than leaving it hanging.
  useEffect(() => () => openRef.current?.answer(false), []);

  return (
    <ConfirmContext.Provider value={request}>
      {children}
      {open ? <ConfirmDialogView key={open.id} request={open} onSettle={settle} /> : null}
    </ConfirmContext.Provider>
  );
}

/** The confirmation operation of the page. Throws outside ConfirmProvider. */
export function useConfirm(): RequestConfirmation {
  const request = useContext(ConfirmContext);
  if (!request) throw new Error('useConfirm must be used inside <ConfirmProvider>');
  return request;
}

interface ViewProps {
  request: ConfirmRequest;
  onSettle: (confirmed: boolean) => void;
}

function ConfirmDialogView({ request, onSettle }: ViewProps) {
  const danger = request.tone === 'danger';
  const cancelRef = useRef<HTMLButtonElement>(null);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const base = useId();
  const ids = { title: `${base}-title`, message: `${base}-message` };

  // Focus goes to "取消" on open and back to whatever had it on close.
  useLayoutEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    cancelRef.current?.focus();
    return () => {
      if (previous && previous.isConnected) previous.focus();
    };
  }, []);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      onSettle(false);
      return;
    }
    if (event.key === 'Tab') {
      event.preventDefault();
      const onCancel = document.activeElement === cancelRef.current;
      (onCancel ? confirmRef.current : cancelRef.current)?.focus();
    }
  };

  return (
    <div
      className="confirm-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onSettle(false);
      }}
    >
      <div
        className={`confirm-dialog${danger ? ' confirm-dialog--danger' : ''}`}
        role={danger ? 'alertdialog' : 'dialog'}
        aria-modal="true"
        aria-labelledby={ids.title}
        aria-describedby={ids.message}
        onKeyDown={onKeyDown}
      >
        <h2 id={ids.title} className="confirm-title">
          {request.title}
        </h2>
        <p id={ids.message} className="confirm-message">
          {request.message}
        </p>
        <div className="confirm-actions">
          <button ref={cancelRef} type="button" className="button button--ghost" onClick={() => onSettle(false)}>
            取消
          </button>
          <button
            ref={confirmRef}
            type="button"
            className={`button ${danger ? 'button--danger' : 'button--primary'}`}
            onClick={() => onSettle(true)}
          >
            {request.confirmLabel || '确认'}
          </button>
        </div>
      </div>
    </div>
  );
}
