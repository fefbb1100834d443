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
