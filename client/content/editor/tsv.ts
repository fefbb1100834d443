// Reading pasted plain text as tab-separated values (what spreadsheets put on
// the clipboard), for turning it into a table.

/**
 * The rows of a tab-separated text, or null when the text is not a table:
 * it needs a tab outside quotes, no unclosed quote, and a widest row of at
 * least two fields. Rows are padded to the widest; trailing blank rows go.
 */
export function parseTabSeparated(input: string): string[][] | null {
  const text = input.startsWith('\ufeff') ? input.slice(1) : input;
  const rows: string[][] = [];
  let row: string[] = [];
  let field = '';
  let sawTab = false;
  let i = 0;
  let atFieldStart = true;
  while (i < text.length) {
    const ch = text[i];
    if (atFieldStart && ch === '"') {
      // Quoted field: runs to the closing quote, "" is one quote, line breaks kept.
      let j = i + 1;
      let closed = false;
      while (j < text.length) {
        if (text[j] === '"') {
          if (text[j + 1] === '"') {
            field += '"';
            j += 2;
            continue;
          }
          closed = true;
          j += 1;
          break;
        }
        field += text[j];
        j += 1;
      }
      if (!closed) return null;
      i = j;
      atFieldStart = false;
      continue;
    }
    atFieldStart = false;
    if (ch === '\t') {
      sawTab = true;
      row.push(field);
      field = '';
      atFieldStart = true;
      i += 1;
    } else if (ch === '\r' || ch === '\n') {
      row.push(field);
      rows.push(row);
      row = [];
      field = '';
      atFieldStart = true;
      i += ch === '\r' && text[i + 1] === '\n' ? 2 : 1;
    } else {
      field += ch;
      i += 1;
    }
  }
  if (!atFieldStart || field !== '' || row.length > 0) {
    row.push(field);
    rows.push(row);
  }
  if (!sawTab) return null;
  while (rows.length > 0 && rows[rows.length - 1].every((f) => f.trim() === '')) rows.pop();
  const width = rows.reduce((w, r) => Math.max(w, r.length), 0);
  if (width < 2) return null;
  return rows.map((r) => (r.length < width ? [...r, ...Array<string>(width - r.length).fill('')] : r));
}
