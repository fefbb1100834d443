import { useEffect, useRef, useState } from 'react';
import type { HeadingNumbering } from '../../core/preferences';
import { errorMessage } from '../../core/api';
import { EXPORT_FORMATS, type ExportFormat } from './exportDocument';
import { runExport, type ExportOptions } from './runExport';
import './export.css';

export const OFFLINE_EXPORT_TITLE = '离线时仅支持导出 Markdown；PDF/Word 需要联网读取图片与字体。';

export interface ExportMenuProps {
  title: string;
  bodyMarkdown: string;
  offline: boolean;
  /** Heading numbering in effect for the note, or null. */
  headingNumbering: HeadingNumbering | null;
  /** Replaces delivery, image and font sources (tests). */
  options?: ExportOptions;
}

/** The note page's "导出" button with its menu of formats. */
export function ExportMenu({ title, bodyMarkdown, offline, headingNumbering, options }: ExportMenuProps) {
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: PointerEvent) => {
      if (!rootRef.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  const choose = async (format: ExportFormat) => {
    setError(null);
    setBusy(true);
    try {
      const result = await runExport({ title, bodyMarkdown, headingNumbering }, format, options);
      if (result === 'saved') setOpen(false);
    } catch (failure) {
      setError(errorMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="export-menu-root" ref={rootRef}>
      <button
        type="button"
        className="ml-btn"
        title="导出当前笔记"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-busy={busy}
        onClick={() => setOpen((value) => !value)}
      >
        {busy ? <span className="busy-mark" aria-hidden="true" /> : null}
        导出
      </button>
      {open ? (
        <div className="export-menu" role="menu" aria-label="导出格式">
          {EXPORT_FORMATS.map(({ format, label }) => {
            const needsNetwork = offline && format !== 'markdown';
            return (
              <button
                key={format}
                type="button"
                role="menuitem"
                disabled={busy || needsNetwork}
                title={needsNetwork ? OFFLINE_EXPORT_TITLE : undefined}
                onClick={() => void choose(format)}
              >
                {label}
              </button>
            );
          })}
          {error ? (
            <p className="export-menu-error" role="alert">
              {error}
            </p>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}
