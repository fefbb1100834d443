import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { PASTED_IMAGE_SIZE_MESSAGE } from './checks';
import { MAX_PASTED_IMAGE_BASE64_CHARS } from './limits';
import { findPastedImages, PASTED_IMAGE_INVALID_MESSAGE, pastedImageScope, uploadPastedImages } from './pastedImages';
import { derivedUploadId } from './uploadId';

const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
const GIF = 'R0lGODlhAQABAAAAACw=';

/** A fake staging service that records each upload and can fail the n-th call. */
function fakeStaging(failOnCall?: number) {
  const calls: { uploadId: string; type: string; bytes: number }[] = [];
  let count = 0;
  const put = async (uploadId: string, bytes: Uint8Array, type: string) => {
    count += 1;
    if (count === failOnCall) throw new Error('网络中断');
    calls.push({ uploadId, type, bytes: bytes.length });
    return { url: `/api/attachments/${uploadId}` };
  };
  return { calls, put };
}

describe('derivedUploadId', () => {
  it('is the SHA-256 of account, scope, index, type and data joined by NUL, shaped as a version-5 UUID', async () => {
    const digest = createHash('sha256').update(['acc-1', 'note:n-1', '0', 'image/png', PNG].join('\0'), 'utf8').digest();
    const bytes = Buffer.from(digest.subarray(0, 16));
    bytes[6] = (bytes[6] & 0x0f) | 0x50;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    const hex = bytes.toString('hex');
    const expected = `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
    expect(await derivedUploadId('acc-1', 'note:n-1', 0, 'IMAGE/PNG', PNG)).toBe(expected);
    expect(expected).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('differs by account, scope and position', async () => {
    const ids = await Promise.all([
      derivedUploadId('a', 'note:1', 0, 'image/png', PNG),
      derivedUploadId('b', 'note:1', 0, 'image/png', PNG),
      derivedUploadId('a', 'draft:1', 0, 'image/png', PNG),
      derivedUploadId('a', 'note:1', 1, 'image/png', PNG),
    ]);
    expect(new Set(ids).size).toBe(4);
  });
});

describe('findPastedImages', () => {
  it('finds data-address images of the four types, with titles and in any case', () => {
    const body = [
      `![粘贴的图片](data:image/png;base64,${PNG})`,
      `![a](DATA:IMAGE/GIF;BASE64,${GIF} "title")`,
      `![b](data:image/webp;base64,${GIF} 'single')`,
      `![c](data:image/bmp;base64,${GIF})`,
      `![d](data:image/svg+xml;base64,${GIF})`,
      `![e](/api/attachments/0f8fad5b-d9cb-469f-a165-70867728950e)`,
      `[f](data:image/png;base64,${PNG})`,
    ].join('\n\n');
    expect(findPastedImages(body).map((image) => [image.alt, image.type])).toEqual([
      ['粘贴的图片', 'image/png'],
      ['a', 'image/gif'],
      ['b', 'image/webp'],
    ]);
  });
});

describe('uploadPastedImages', () => {
  const body = `前文\n\n![粘贴的图片](data:image/png;base64,${PNG})\n\n中间 ![二](data:image/gif;base64,${GIF} "t")\n\n![粘贴的图片](data:image/png;base64,${PNG})`;

  it('replaces each image in order by the returned address, dropping the title', async () => {
    const staging = fakeStaging();
    const result = await uploadPastedImages(body, 'acc', pastedImageScope({ noteId: 'n1' }), { put: staging.put });
    const [a, b, c] = staging.calls.map((call) => call.uploadId);
    expect(result).toBe(
      `前文\n\n![粘贴的图片](/api/attachments/${a})\n\n中间 ![二](/api/attachments/${b})\n\n![粘贴的图片](/api/attachments/${c})`,
    );
    expect(staging.calls.map((call) => [call.type, call.bytes])).toEqual([
      ['image/png', 70],
      ['image/gif', 14],
      ['image/png', 70],
    ]);
    // The same image twice is two uploads: the position is part of the id.
    expect(a).not.toBe(c);
  });

  it('reuses the same upload ids when a failed save is retried', async () => {
    const scope = pastedImageScope({ clientDraftId: 'draft-7' });
    expect(scope).toBe('draft:draft-7');
    const failing = fakeStaging(2);
    await expect(uploadPastedImages(body, 'acc', scope, { put: failing.put })).rejects.toThrow('网络中断');
    const retry = fakeStaging();
    await uploadPastedImages(body, 'acc', scope, { put: retry.put });
    expect(retry.calls[0].uploadId).toBe(failing.calls[0].uploadId);
    expect(retry.calls).toHaveLength(3);
  });

  it('leaves a body without pasted images untouched and uploads nothing', async () => {
    const staging = fakeStaging();
    const plain = '![x](/api/attachments/0f8fad5b-d9cb-469f-a165-70867728950e) 文本';
    expect(await uploadPastedImages(plain, 'acc', 'note:1', { put: staging.put })).toBe(plain);
    expect(staging.calls).toHaveLength(0);
  });

  it.each([
    ['empty data', '![p](data:image/png;base64,)', PASTED_IMAGE_SIZE_MESSAGE],
    ['data that is not base64', '![p](data:image/png;base64,A)', PASTED_IMAGE_INVALID_MESSAGE],
    ['data over the base64 limit', `![p](data:image/png;base64,${'A'.repeat(MAX_PASTED_IMAGE_BASE64_CHARS + 1)})`, PASTED_IMAGE_SIZE_MESSAGE],
    ['data that decodes to one byte over 20 MiB', `![p](data:image/png;base64,${'A'.repeat(((20 * 1024 * 1024 + 1) / 3) * 4)})`, PASTED_IMAGE_SIZE_MESSAGE],
  ])('fails the save for %s', async (_label, text, message) => {
    const staging = fakeStaging();
    await expect(uploadPastedImages(text, 'acc', 'note:1', { put: staging.put })).rejects.toThrow(message);
    expect(staging.calls).toHaveLength(0);
  });

  it('accepts an image of exactly 20 MiB', async () => {
    const staging = fakeStaging();
    const data = 'A'.repeat(((20 * 1024 * 1024 - 2) / 3) * 4) + 'AAA=';
    await uploadPastedImages(`![p](data:image/jpeg;base64,${data})`, 'acc', 'note:1', { put: staging.put });
    expect(staging.calls[0].bytes).toBe(20 * 1024 * 1024);
  });
});
