import { Unzip, UnzipInflate, type UnzipFile } from 'fflate';
import { AttachmentCancelledError } from './errors';
import { DOCX_MAX_ENTRIES, DOCX_MAX_UNPACKED_BYTES } from './limits';

export const DOCX_INVALID_MESSAGE = 'DOCX 文件结构无效，无法安全预览。';
export const DOCX_LIMITS_MESSAGE = 'DOCX 文件结构超出预览安全限制。';
export const DOCX_TOO_LARGE_MESSAGE = 'DOCX 展开后体积过大，无法安全预览。';
export const DOCX_CANCELLED_MESSAGE = 'DOCX 预览已取消。';

/** A DOCX file that must not be opened: its message says why. */
export class DocxSafetyError extends Error {
  override readonly name = 'DocxSafetyError';
}

export interface DocxSafetyOptions {
  /** Largest total unpacked size; at most (and by default) 100 MiB. */
  readonly limit?: number;
  readonly signal?: AbortSignal;
  /** Told the running count of unpacked bytes while entries are really inflated. */
  readonly onUnpacked?: (bytes: number) => void;
}

const EOCD_SIGNATURE = 0x06054b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const EOCD_SIZE = 22;
const CENTRAL_ENTRY_SIZE = 46;
// One push of compressed bytes inflates to at most ~1032 times its size, so the count
// can pass the limit by at most ~1 MiB before unpacking stops.
const PUSH_BYTES = 1024;
// Give the event loop a turn (so a cancel can arrive) after this much input or output.
const YIELD_INPUT_BYTES = 1 << 20;
const YIELD_OUTPUT_BYTES = 8 << 20;

/**
 * Checks that a DOCX archive can be unpacked safely before any converter sees it.
 *
 * The central directory is read first (disk numbers, entry counts, sizes, encryption,
 * declared total size, required parts); only an archive that passes is really unpacked,
 * as a stream, counting the bytes produced against the limit so that an archive whose
 * headers understate its sizes is stopped as soon as it exceeds the limit.
 *
 * Resolves when the archive is safe; rejects with `DocxSafetyError` or, when the signal
 * is aborted, `AttachmentCancelledError`.
 */
export async function checkDocxSafety(bytes: Uint8Array, options: DocxSafetyOptions = {}): Promise<void> {
  const limit = Math.min(options.limit ?? DOCX_MAX_UNPACKED_BYTES, DOCX_MAX_UNPACKED_BYTES);
  const signal = options.signal;
  const checkCancelled = () => {
    if (signal?.aborted) throw new AttachmentCancelledError(DOCX_CANCELLED_MESSAGE);
  };

  checkCancelled();
  readCentralDirectory(bytes, limit, checkCancelled);
  checkCancelled();
  await unpackCounting(bytes, limit, checkCancelled, options.onUnpacked);
}

function readCentralDirectory(bytes: Uint8Array, limit: number, checkCancelled: () => void): void {
  if (bytes.length < EOCD_SIZE) throw new DocxSafetyError(DOCX_INVALID_MESSAGE);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);

  let eocd = -1;
  const lowest = Math.max(0, bytes.length - EOCD_SIZE - 0xffff);
  for (let at = bytes.length - EOCD_SIZE; at >= lowest; at -= 1) {
    if (view.getUint32(at, true) === EOCD_SIGNATURE) {
      eocd = at;
      break;
    }
  }
  if (eocd < 0) throw new DocxSafetyError(DOCX_INVALID_MESSAGE);

  const thisDisk = view.getUint16(eocd + 4, true);
  const directoryDisk = view.getUint16(eocd + 6, true);
  const entriesOnDisk = view.getUint16(eocd + 8, true);
  const totalEntries = view.getUint16(eocd + 10, true);
  const directorySize = view.getUint32(eocd + 12, true);
  const directoryOffset = view.getUint32(eocd + 16, true);
  if (
    thisDisk !== 0 ||
    directoryDisk !== 0 ||
    entriesOnDisk !== totalEntries ||
    totalEntries === 0xffff ||
    directorySize === 0xffffffff ||
    directoryOffset === 0xffffffff ||
    totalEntries > DOCX_MAX_ENTRIES ||
    directoryOffset + directorySize > eocd
  ) {
    throw new DocxSafetyError(DOCX_LIMITS_MESSAGE);
  }

  const directoryEnd = directoryOffset + directorySize;
  const decoder = new TextDecoder('utf-8');
  const names = new Set<string>();
  let declaredTotal = 0;
  let at = directoryOffset;
  for (let entry = 0; entry < totalEntries; entry += 1) {
    checkCancelled();
    if (at + CENTRAL_ENTRY_SIZE > directoryEnd || view.getUint32(at, true) !== CENTRAL_SIGNATURE) {
      throw new DocxSafetyError(DOCX_INVALID_MESSAGE);
    }
    const flags = view.getUint16(at + 8, true);
    const compressedSize = view.getUint32(at + 20, true);
    const uncompressedSize = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    const next = at + CENTRAL_ENTRY_SIZE + nameLength + extraLength + commentLength;
    if ((flags & 1) !== 0 || compressedSize === 0xffffffff || uncompressedSize === 0xffffffff || next > directoryEnd) {
      throw new DocxSafetyError(DOCX_LIMITS_MESSAGE);
    }
    declaredTotal += uncompressedSize;
    if (declaredTotal > limit) throw new DocxSafetyError(DOCX_TOO_LARGE_MESSAGE);
    names.add(decoder.decode(bytes.subarray(at + CENTRAL_ENTRY_SIZE, at + CENTRAL_ENTRY_SIZE + nameLength)));
    at = next;
  }
  if (at !== directoryEnd || !names.has('[Content_Types].xml') || !names.has('word/document.xml')) {
    throw new DocxSafetyError(DOCX_INVALID_MESSAGE);
  }
}

function nextTurn(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

async function unpackCounting(
  bytes: Uint8Array,
  limit: number,
  checkCancelled: () => void,
  onUnpacked: ((bytes: number) => void) | undefined,
): Promise<void> {
  let produced = 0;
  let failure: Error | undefined;
  const started: UnzipFile[] = [];

  const unzip = new Unzip((file) => {
    if (failure) return;
    if (file.name.endsWith('/')) return;
    try {
      checkCancelled();
    } catch (error) {
      failure = error as Error;
      return;
    }
    file.ondata = (error, chunk) => {
      if (failure) return;
      if (error) {
        failure = new DocxSafetyError(DOCX_INVALID_MESSAGE);
        return;
      }
      produced += chunk.length;
      onUnpacked?.(produced);
      if (produced > limit) failure = new DocxSafetyError(DOCX_TOO_LARGE_MESSAGE);
    };
    started.push(file);
    file.start();
  });
  unzip.register(UnzipInflate);

  const stop = () => {
    for (const file of started) file.terminate();
  };

  let sinceYieldIn = 0;
  let lastYieldOut = 0;
  try {
    for (let offset = 0; offset < bytes.length; offset += PUSH_BYTES) {
      const end = Math.min(offset + PUSH_BYTES, bytes.length);
      unzip.push(bytes.subarray(offset, end), end === bytes.length);
      if (failure) break;
      sinceYieldIn += end - offset;
      if (sinceYieldIn >= YIELD_INPUT_BYTES || produced - lastYieldOut >= YIELD_OUTPUT_BYTES) {
        sinceYieldIn = 0;
        lastYieldOut = produced;
        await nextTurn();
      }
      checkCancelled();
    }
  } catch (error) {
    stop();
    if (error instanceof AttachmentCancelledError || error instanceof DocxSafetyError) throw error;
    // fflate reports corrupt streams and unknown compression methods by throwing.
    throw new DocxSafetyError(DOCX_INVALID_MESSAGE);
  }
  stop();
  if (failure) throw failure;
}
