// One note body as wrapped plain text, apart from the side-by-side comparison
// so that the note page shows a body without the comparison's diff code.

import { useMemo, type ReactNode } from 'react';
import { markdownPlainLines } from '../body/plainText';
import { usePlainTextParser } from '../body/usePlainTextParser';
import './compare.css';

/** One body as wrapped plain text, or `empty` when it has no text. */
export function PlainBody({ body, empty, className }: { body: string; empty: ReactNode; className?: string }) {
  const exact = usePlainTextParser();
  const lines = useMemo(() => markdownPlainLines(body), [body, exact]);
  if (lines.length === 0) return <>{empty}</>;
  return (
    <div className={`ml-plain-body${className ? ` ${className}` : ''}`}>
      {lines.map((line, i) => (
        <p key={i}>{line}</p>
      ))}
    </div>
  );
}
