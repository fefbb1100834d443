import type { ReactNode } from 'react';
import { FullPageWindowChrome } from '../ui/WindowButtons';

/** The brand mark: a calendar leaf with one marked day. */
export function BrandMark({ size = 28 }: { size?: number }) {
  return (
    <svg className="brand-mark" width={size} height={size} viewBox="0 0 32 32" aria-hidden="true" focusable="false">
      <rect x="3" y="5" width="26" height="24" rx="7" fill="#35483c" />
      <rect x="3" y="5" width="26" height="8" rx="4" fill="#4f6b58" />
      <rect x="9" y="2.5" width="2.6" height="6" rx="1.3" fill="#35483c" />
      <rect x="20.4" y="2.5" width="2.6" height="6" rx="1.3" fill="#35483c" />
      <circle cx="21.5" cy="21" r="3.2" fill="#e8c98f" />
      <path d="M8.5 18.5h7M8.5 23h5" stroke="#f3f1eb" strokeWidth="2" strokeLinecap="round" />
    </svg>
  );
}

/** The brand: a link to the start page labelled "Mellora". */
export function Brand() {
  return (
    <a className="brand" href="/" aria-label="Mellora">
      <BrandMark />
      <span className="brand-name">Mellora</span>
    </a>
  );
}

interface AuthLayoutProps {
  children: ReactNode;
  /** Window-button failures (sign-in page: the form error; elsewhere logged). */
  onWindowError?: (error: unknown) => void;
  /** The decorative side note of the mail-link pages. */
  sideNote?: boolean;
}

/** The full-page frame of the sign-in and mail-link pages: one centred card. */
export function AuthLayout({ children, onWindowError, sideNote = false }: AuthLayoutProps) {
  return (
    <div className="auth-page">
      <FullPageWindowChrome onError={onWindowError} />
      <main className="auth-main">
        <section className="auth-card">{children}</section>
        {sideNote ? (
          <div className="auth-side-note" aria-hidden="true">
            <span className="auth-side-note__number">01</span>
            <span className="auth-side-note__line" />
            <span className="auth-side-note__words">YOUR DAYS, YOUR WORDS</span>
          </div>
        ) : null}
      </main>
    </div>
  );
}

/** A notice line (polite status). */
export function Notice({ children }: { children: ReactNode }) {
  return (
    <p className="form-notice" role="status">
      {children}
    </p>
  );
}

/** The card's error line. */
export function FormError({ children }: { children: ReactNode }) {
  return (
    <p className="form-error" role="alert">
      {children}
    </p>
  );
}

/** The busy mark inside a button. */
export function BusyMark() {
  return <span className="busy-mark" aria-hidden="true" />;
}
