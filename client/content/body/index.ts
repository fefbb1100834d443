// The note body: Markdown text in this product's dialect, read into and
// written from the editor's document tree. The dialect, in full:
//
// Base. GitHub-flavoured Markdown (CommonMark with pipe tables, `~~strike~~`
// and `- [ ]` task items) plus `++underline++`. Where a delimiter run would
// not be read as opening and closing (next to punctuation on both sides), the
// writer uses the raw tag instead: <strong>, <em>, <s>, <u> (and the reader
// also takes <b>, <i>, <del>, <ins>). Line breaks inside a block are written
// as `<br>` in headings and table cells. Only &lt; &gt; &quot; &amp; and
// numeric character references are decoded; other named ones stay as typed.
//
// Blank lines. Top-level blocks are joined by one blank line. Of a run of
// empty paragraphs the first is written as nothing (which leaves two more
// blank lines) and each further one as a paragraph holding `&nbsp;`; the
// reader turns each extra pair of blank lines between, before or after
// blocks back into one empty paragraph, so a save never loses one. Inside a
// table cell the same rule joins the cell's blocks with `<br>` on one line.
//
// Spans. Text colour and size are a `<span style="color: #rrggbb;
// font-size: Npx">` around the text, with the flags data-default-style,
// data-default-heading-style and data-explicit-font-size telling a size
// taken from the preferences from one chosen by hand. A span with neither a
// valid colour nor an allowed size is no style span.
//
// Markers. An HTML comment on a line of its own before a block says what
// Markdown cannot (markers.ts owns both prefixes):
//   <!-- ml:indent:N -->          the next top-level block is indented N
//                                 steps (1–8);
//   <!-- tbl-geometry: {…} -->    then a blank line and the table it
//                                 describes.
// The plain text, search and export leave marker lines out.
//
// Geometry. The JSON of a geometry marker has the keys, in this order:
// `cw` column widths (per header cell a list of widths, one per column it
// spans; null for none), `rh` row heights (null for none; a written table
// without header cells gets an empty header row, whose entry comes first),
// `m` merged cells as [row, column, rowspan, colspan], `al` the alignment
// per column (left, center, right or null) and `x` the table's offset. A
// table is written with a marker only when one of these says something.
// The pipe table itself is laid out by tableLayout.ts.
//
// Lists. Two lists of one family with nothing between them would read as
// one, so a list right after another of its family takes the other marker of
// the pair ("-" / "*", "N." / "N)").
//
// Todo text may carry memo tags `@memo64(payload)` (memoTag.ts).

export {
  BodyCode,
  BodyTable,
  BodyTableCell,
  BodyTableHeader,
  BodyTableRow,
  INDENTABLE_NODES,
  Indent,
  MAX_INDENT,
  MAX_TABLE_OFFSET,
  TextColor,
  bodyExtensions,
  bodySchema,
  clampIndent,
  clampTableOffset,
  createBodyExtensions,
  normalizeAlign,
  normalizeRowHeight,
} from './schema';
export type { BodyExtensionOptions, CellAlign } from './schema';
export { ALLOWED_FONT_SIZES, isMeaningfulTextColor, normalizeColor, normalizeFontSize } from './textStyle';
export type { TextColorAttrs } from './textStyle';
export { markdownToDoc, markdownToJSON } from './reader';
export { docToMarkdown, blockWriters, markWriters } from './writer';
export type { BlockWriter, WriteContext } from './writer';
export { formatGeometryMarker, parseGeometry, readGeometryMarker } from './geometry';
export type { Merge, TableGeometry } from './geometry';
export { exportCleanMarkdown, markdownPlainLines, markdownPlainText } from './plainText';
export { decodeMemoPayload, removeMemoTags, validMemoTags, type MemoTagMatch } from './memoTag';
export { noteMatchesSearch, searchPattern } from './searchMatch';
