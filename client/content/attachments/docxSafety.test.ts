import { strToU8, zipSync } from 'fflate';
import { describe, expect, it } from 'vitest';
import {
  checkDocxSafety,
  DOCX_CANCELLED_MESSAGE,
  DOCX_INVALID_MESSAGE,
  DOCX_LIMITS_MESSAGE,
  DOCX_TOO_LARGE_MESSAGE,
} from './docxSafety';
import { AttachmentCancelledError } from './errors';
import { makeDocx, paragraph, patched, zipLayout } from './testing/docxFixtures';

const MiB = 1024 * 1024;
// One 1 KiB push of deflate data inflates to at most ~1032 times its size.
const ONE_PUSH_OVERSHOOT = 1032 * 1024;

/** Runs the check and reports how it ended and how many bytes were really unpacked. */
async function run(bytes: Uint8Array, options: { limit?: number; abortAfter?: number } = {}) {
  const controller = new AbortController();
  let unpacked = 0;
  try {
    await checkDocxSafety(bytes, {
      limit: options.limit,
      signal: controller.signal,
      onUnpacked: (count) => {
        unpacked = count;
        if (options.abortAfter !== undefined && count > options.abortAfter) controller.abort();
      },
    });
    return { outcome: 'ok', unpacked };
  } catch (error) {
    const kind = error instanceof AttachmentCancelledError ? 'cancelled' : 'refused';
    return { outcome: `${kind}: ${(error as Error).message}`, unpacked };
  }
}

const simple = makeDocx({ body: paragraph('你好') });

describe('checkDocxSafety: central directory', () => {
  it('passes a well-formed document and unpacks every entry', async () => {
    const result = await run(simple);
    expect(result.outcome).toBe('ok');
    expect(result.unpacked).toBeGreaterThan(500);
  });

  const cases: [string, () => Uint8Array, string][] = [
    ['fewer than 22 bytes', () => new Uint8Array(21), DOCX_INVALID_MESSAGE],
    ['no end record', () => simple.slice(0, simple.length - 22), DOCX_INVALID_MESSAGE],
    [
      '2049 entries',
      () => {
        const files: Record<string, Uint8Array> = {};
        for (let i = 0; i < 2045; i += 1) files[`word/media/f${i}.txt`] = strToU8('x');
        return makeDocx({ body: paragraph('x'), extra: files }); // the 4 parts of the document + 2045
      },
      DOCX_LIMITS_MESSAGE,
    ],
    [
      'an encrypted entry',
      () => patched(simple, (view, { entries }) => view.setUint16(entries[2].central + 8, 1, true)),
      DOCX_LIMITS_MESSAGE,
    ],
    [
      'an uncompressed size of 0xFFFFFFFF',
      () => patched(simple, (view, { entries }) => view.setUint32(entries[1].central + 24, 0xffffffff, true)),
      DOCX_LIMITS_MESSAGE,
    ],
    [
      'a compressed size of 0xFFFFFFFF',
      () => patched(simple, (view, { entries }) => view.setUint32(entries[1].central + 20, 0xffffffff, true)),
      DOCX_LIMITS_MESSAGE,
    ],
    [
      'a second disk',
      () => patched(simple, (view, { eocd }) => view.setUint16(eocd + 4, 1, true)),
      DOCX_LIMITS_MESSAGE,
    ],
    [
      'entry counts that disagree',
      () => patched(simple, (view, { eocd }) => view.setUint16(eocd + 8, 3, true)),
      DOCX_LIMITS_MESSAGE,
    ],
    [
      'a ZIP64 marker in the entry count',
      () =>
        patched(simple, (view, { eocd }) => {
          view.setUint16(eocd + 8, 0xffff, true);
          view.setUint16(eocd + 10, 0xffff, true);
        }),
      DOCX_LIMITS_MESSAGE,
    ],
    [
      'a directory that runs past the end record',
      () => patched(simple, (view, { eocd }) => view.setUint32(eocd + 12, view.getUint32(eocd + 12, true) + 1, true)),
      DOCX_LIMITS_MESSAGE,
    ],
    [
      'a directory with room to spare after the last entry',
      () =>
        patched(simple, (view, { eocd }) => {
          view.setUint32(eocd + 16, view.getUint32(eocd + 16, true) - 1, true);
          view.setUint32(eocd + 12, view.getUint32(eocd + 12, true) + 1, true);
        }),
      DOCX_INVALID_MESSAGE,
    ],
    [
      'an entry whose name runs past the directory',
      () => patched(simple, (view, { entries }) => view.setUint16(entries[entries.length - 1].central + 28, 5000, true)),
      DOCX_LIMITS_MESSAGE,
    ],
    [
      'a broken entry signature',
      () => patched(simple, (view, { entries }) => view.setUint32(entries[1].central, 0x12345678, true)),
      DOCX_INVALID_MESSAGE,
    ],
    [
      'declared sizes above the limit',
      () =>
        patched(simple, (view, { entries }) => {
          for (const entry of entries) view.setUint32(entry.central + 24, 30 * MiB, true);
        }),
      DOCX_TOO_LARGE_MESSAGE,
    ],
    ['no word/document.xml', () => zipSync({ '[Content_Types].xml': strToU8('<Types/>'), 'word/other.xml': strToU8('<x/>') }), DOCX_INVALID_MESSAGE],
    ['no [Content_Types].xml', () => zipSync({ 'word/document.xml': strToU8('<x/>') }), DOCX_INVALID_MESSAGE],
    ['an empty archive', () => zipSync({}), DOCX_INVALID_MESSAGE],
  ];

  it.each(cases)('refuses %s before unpacking anything', async (_label, build, message) => {
    const result = await run(build());
    expect(result).toEqual({ outcome: `refused: ${message}`, unpacked: 0 });
  });

  it('reads the entry count limit as 2048 inclusive', async () => {
    const files: Record<string, Uint8Array> = {};
    for (let i = 0; i < 2044; i += 1) files[`word/media/f${i}.txt`] = strToU8('x');
    const archive = makeDocx({ body: paragraph('x'), extra: files });
    expect(zipLayout(archive).entries).toHaveLength(2048);
    expect((await run(archive)).outcome).toBe('ok');
  });
});

describe('checkDocxSafety: unpacking', () => {
  // 24 MiB of zeros compresses to ~24 KiB; both headers then claim it unpacks to 1 KiB.
  const bomb = makeDocx({ body: paragraph('x'), extra: { 'word/media/zeros.bin': new Uint8Array(24 * MiB) } });
  const lyingBomb = patched(bomb, (view, { entries }) => {
    const zeros = entries.find((entry) => entry.name === 'word/media/zeros.bin')!;
    view.setUint32(zeros.central + 24, 1024, true);
    view.setUint32(zeros.local + 22, 1024, true);
  });

  it('stops an archive whose headers understate its size, soon after the limit', async () => {
    const limit = 2 * MiB;
    const result = await run(lyingBomb, { limit });
    expect(result.outcome).toBe(`refused: ${DOCX_TOO_LARGE_MESSAGE}`);
    expect(result.unpacked).toBeGreaterThan(limit);
    expect(result.unpacked).toBeLessThanOrEqual(limit + ONE_PUSH_OVERSHOOT);
  });

  it('never allows more than 100 MiB, whatever limit is asked for', async () => {
    const result = await run(simple, { limit: 10_000 * MiB });
    expect(result.outcome).toBe('ok');
    const declaredHuge = patched(simple, (view, { entries }) => view.setUint32(entries[0].central + 24, 101 * MiB, true));
    expect((await run(declaredHuge, { limit: 10_000 * MiB })).outcome).toBe(`refused: ${DOCX_TOO_LARGE_MESSAGE}`);
  });

  it('accepts the honest archive within the limit', async () => {
    const result = await run(bomb, { limit: 30 * MiB });
    expect(result.outcome).toBe('ok');
    expect(result.unpacked).toBeGreaterThanOrEqual(24 * MiB);
  });

  it('stops when cancelled in the middle of unpacking', async () => {
    const result = await run(bomb, { abortAfter: 4 * MiB });
    expect(result.outcome).toBe(`cancelled: ${DOCX_CANCELLED_MESSAGE}`);
    expect(result.unpacked).toBeGreaterThan(4 * MiB);
    expect(result.unpacked).toBeLessThan(4 * MiB + ONE_PUSH_OVERSHOOT + 1);
  });

  it('is cancelled at once when the signal is already aborted', async () => {
    const controller = new AbortController();
    controller.abort();
    await expect(checkDocxSafety(simple, { signal: controller.signal })).rejects.toThrow(AttachmentCancelledError);
  });

  it('refuses corrupt compressed data', async () => {
    const corrupt = patched(bomb, (view, { entries }) => {
      const zeros = entries.find((entry) => entry.name === 'word/media/zeros.bin')!;
      const nameLength = view.getUint16(zeros.local + 26, true);
      const dataStart = zeros.local + 30 + nameLength + view.getUint16(zeros.local + 28, true);
      for (let i = 0; i < 64; i += 1) view.setUint8(dataStart + i, 0xff);
    });
    expect((await run(corrupt)).outcome).toBe(`refused: ${DOCX_INVALID_MESSAGE}`);
  });
});
