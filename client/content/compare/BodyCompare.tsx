// Note bodies shown for reading and deciding: the plain-text rendering the
// lists use, line by line and wrapped, never the stored Markdown with its
// style spans. Two versions stand side by side on shared rows, the rows where
// they differ marked.

import { useId, useMemo, type ReactNode } from 'react';
import { markdownPlainLines } from '../body/plainText';
import { compareRows } from './lineRows';
import './compare.css';

export const EMPTY_BODY_TEXT = '（空正文）';

export interface CompareSide {
  /** Heading of the column (version, title, date). */
  heading: ReactNode;
  /** The body's Markdown. */
  body: string;
}

function Line({ text, changed }: { text: string | undefined; changed: boolean }) {
  if (text === undefined) return <div className="ml-compare-line ml-compare-gap" aria-hidden="true" />;
  return (
    <div className="ml-compare-line" data-changed={changed || undefined}>
      {changed ? <mark>{text}</mark> : text}
    </div>
  );
}

/** Two bodies side by side; each column is a group named by its heading. */
export function BodyCompare({ left, right }: { left: CompareSide; right: CompareSide }) {
  const id = useId();
  const rows = useMemo(() => {
    const l = markdownPlainLines(left.body);
    const r = markdownPlainLines(right.body);
    return compareRows(l.length ? l : [EMPTY_BODY_TEXT], r.length ? r : [EMPTY_BODY_TEXT]);
  }, [left.body, right.body]);
  // Each column spans the heading row and every line row, and lays its
  // children on the shared rows, so a wrapped line keeps its neighbour level.
  const span = { gridRow: `span ${rows.length + 1}` };
  return (
    <div className="ml-compare">
      <div className="ml-compare-side" role="group" aria-labelledby={`${id}-l`} style={span}>
        <div className="ml-compare-head" id={`${id}-l`}>
          {left.heading}
        </div>
        {rows.map((row, i) => (
          <Line key={i} text={row.left} changed={row.changed} />
        ))}
      </div>
      <div className="ml-compare-side" role="group" aria-labelledby={`${id}-r`} style={span}>
        <div className="ml-compare-head" id={`${id}-r`}>
          {right.heading}
        </div>
        {rows.map((row, i) => (
          <Line key={i} text={row.right} changed={row.changed} />
        ))}
      </div>
    </div>
  );
}

export { PlainBody } from './PlainBody';
