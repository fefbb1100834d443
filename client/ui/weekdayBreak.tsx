import type { ReactNode } from 'react';

/**
 * A date label ending in a weekday ("2026年1月5日星期一") with one place to
 * wrap, before the weekday; styled with keep-all, the date itself stays whole.
 */
export function withWeekdayBreak(label: string): ReactNode {
  const at = label.indexOf('星期');
  if (at <= 0) return label;
  return (
    <>
      {label.slice(0, at)}
      <wbr />
      {label.slice(at)}
    </>
  );
}
