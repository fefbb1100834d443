import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installServiceOrigin } from '../../core/api';
import { ATTACHMENT_TOO_LARGE_MESSAGE, TYPE_MISMATCH_MESSAGE } from './checks';
import { pastedImageScope, uploadPastedImages } from './pastedImages';
import { downloadAttachment, INVALID_ATTACHMENT_ADDRESS_MESSAGE, READ_FAILED_MESSAGE, readAttachment } from './read';
import { uploadAttachment } from './upload';

const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';

interface Sent {
  url: string;
  method: string;
  headers: Headers;
  credentials: RequestCredentials | undefined;
  bytes: number;
}

/** Replaces fetch with a fake service that answers from a function and records requests. */
function fakeFetch(answer: (url: string) => Response | Promise<Response>) {
  const sent: Sent[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    const body = init.body;
    const bytes = body instanceof Blob ? body.size : body instanceof Uint8Array ? body.length : 0;
    sent.push({ url, method: init.method ?? 'GET', headers: new Headers(init.headers), credentials: init.credentials, bytes });
    return answer(url);
  });
  return sent;
}

const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });

beforeEach(() => installServiceOrigin('http://127.0.0.1:8080'));
afterEach(() => {
  vi.unstubAllGlobals();
  installServiceOrigin(null);
});

describe('uploadAttachment', () => {
  it('PUTs the bytes with the table type and the URL-encoded cleaned name under a fresh upload id', async () => {
    const sent = fakeFetch(() => json({ url: `/api/attachments/${ID}` }));
    const file = new File([new Uint8Array(5)], 'C:\\docs\\报告.PDF', { type: 'application/pdf' });
    const answer = await uploadAttachment(file);
    expect(answer).toEqual({ url: `/api/attachments/${ID}`, filename: '报告.PDF' });
    expect(sent).toHaveLength(1);
    expect(sent[0].method).toBe('PUT');
    expect(sent[0].url).toMatch(/^http:\/\/127\.0\.0\.1:8080\/api\/attachments\/staging\/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(sent[0].headers.get('Content-Type')).toBe('application/pdf');
    expect(sent[0].headers.get('X-File-Name')).toBe('%E6%8A%A5%E5%91%8A.PDF');
    expect(sent[0].credentials).toBe('include');
    expect(sent[0].bytes).toBe(5);

    await uploadAttachment(new File([new Uint8Array(1)], 'data.xyz', { type: 'image/png' }));
    expect(sent[1].headers.get('Content-Type')).toBe('application/octet-stream');
    expect(sent[1].url).not.toBe(sent[0].url);
  });

  it.each([
    ['a type mismatch', new File([new Uint8Array(1)], 'photo.jpg', { type: 'image/png' }), TYPE_MISMATCH_MESSAGE],
    ['one byte over 20 MiB', new File([new Uint8Array(20 * 1024 * 1024 + 1)], 'big.bin'), ATTACHMENT_TOO_LARGE_MESSAGE],
  ])('refuses %s without a request', async (_label, file, message) => {
    const sent = fakeFetch(() => json({}));
    await expect(uploadAttachment(file)).rejects.toThrow(message);
    expect(sent).toHaveLength(0);
  });

  it('fails with the service text of a refusal', async () => {
    fakeFetch(() => json({ detail: '附件类型不受支持。' }, 415));
    await expect(uploadAttachment(new File(['x'], 'a.txt'))).rejects.toThrow('附件类型不受支持。');
  });
});

describe('uploadPastedImages through the service', () => {
  it('PUTs each image with its type and no file name, and keeps ids across a failed and a repeated save', async () => {
    let fail = true;
    const sent = fakeFetch((url) => {
      if (fail && sent.length === 2) return json({ detail: '服务暂时不可用' }, 503);
      return json({ url: `/api/attachments/${url.slice(-36)}` });
    });
    const body = '![粘贴的图片](data:image/png;base64,AAAA)\n\n![粘贴的图片](data:image/webp;base64,BBBB)';
    const scope = pastedImageScope({ noteId: 'n1' });
    await expect(uploadPastedImages(body, 'acc', scope)).rejects.toThrow('服务暂时不可用');
    fail = false;
    const saved = await uploadPastedImages(body, 'acc', scope);
    const ids = sent.map((request) => request.url.slice(-36));
    expect(ids[2]).toBe(ids[0]);
    expect(ids[3]).toBe(ids[1]);
    expect(saved).toBe(`![粘贴的图片](/api/attachments/${ids[2]})\n\n![粘贴的图片](/api/attachments/${ids[3]})`);
    expect(sent.map((request) => [request.headers.get('Content-Type'), request.headers.has('X-File-Name')])).toEqual([
      ['image/png', false],
      ['image/webp', false],
      ['image/png', false],
      ['image/webp', false],
    ]);
  });
});

describe('readAttachment and downloadAttachment', () => {
  it('refuses an id that is not a UUID without a request', async () => {
    const sent = fakeFetch(() => new Response('x'));
    await expect(readAttachment('../../auth/me')).rejects.toThrow(INVALID_ATTACHMENT_ADDRESS_MESSAGE);
    expect(sent).toHaveLength(0);
  });

  it.each([
    ['the service detail', () => json({ detail: '附件不存在。' }, 404), '附件不存在。'],
    ['a fixed text without detail', () => new Response('<html>bad gateway</html>', { status: 502 }), READ_FAILED_MESSAGE],
    ['a fixed text when the service cannot be reached', () => Promise.reject(new TypeError('Failed to fetch')), READ_FAILED_MESSAGE],
  ])('fails with %s', async (_label, answer, message) => {
    fakeFetch(answer);
    await expect(readAttachment(ID)).rejects.toThrow(message);
  });

  it('names the download from Content-Disposition and delivers the bytes with the answer type', async () => {
    const sent = fakeFetch(
      () =>
        new Response(new Uint8Array([1, 2, 3]), {
          headers: {
            'Content-Type': 'application/pdf',
            'Content-Disposition': `attachment; filename="x.pdf"; filename*=UTF-8''%E6%8A%A5%E5%91%8A.pdf`,
          },
        }),
    );
    const deliver = vi.fn(async () => 'saved' as const);
    expect(await downloadAttachment(ID.toUpperCase(), '链接文字', { deliver })).toBe('saved');
    expect(sent[0].url).toBe(`http://127.0.0.1:8080/api/attachments/${ID}`);
    expect(sent[0].credentials).toBe('include');
    expect(deliver).toHaveBeenCalledWith({ filename: '报告.pdf', type: 'application/pdf', bytes: new Uint8Array([1, 2, 3]) });
  });

  it('falls back to the link text and octet-stream', async () => {
    fakeFetch(() => new Response(new Uint8Array([9])));
    const deliver = vi.fn(async () => 'cancelled' as const);
    expect(await downloadAttachment(ID, 'a/b/说明.txt', { deliver })).toBe('cancelled');
    const [file] = deliver.mock.calls[0] as unknown as [{ filename: string; type: string }];
    expect(file.filename).toBe('说明.txt');
    expect(file.type).toBe('application/octet-stream');
  });
});
