import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ApiError,
  ApiResponseError,
  apiRequest,
  apiSend,
  errorMessage,
  isTransientFailure,
  messageFromDetail,
  resolveServiceOrigin,
  serviceUrl,
  installRequestGate,
  installServiceOrigin,
} from './api';
import { RequestGate } from './requestGate';

const GENERIC = '请求暂时失败，请检查连接后重试。';
const INVALID = '服务器返回了无效响应，请检查连接后重试。';
const ORIGIN_ERROR = 'API_BASE_URL must be an absolute HTTP(S) origin without a path.';

describe('messageFromDetail and errorMessage', () => {
  it.each([
    ['a string', '笔记不存在。', '笔记不存在。'],
    ['an object with message', { message: '版本冲突。', note_id: 'n1' }, '版本冲突。'],
    ['an object whose message is not a string', { message: 42 }, 'Conflict'],
    ['a list of two validation items', [{ msg: '邮箱无效' }, { msg: '密码太短' }], '邮箱无效、密码太短'],
    ['a list with one usable item', [{ msg: '邮箱无效' }, { loc: ['body'] }, 'x'], '邮箱无效'],
    ['a list whose items carry no msg', [{ loc: ['body'] }, { type: 'x' }], ''],
    ['an empty list', [], 'Conflict'],
    ['absent', undefined, 'Conflict'],
    ['null', null, 'Conflict'],
    ['a number', 7, 'Conflict'],
  ])('%s', (_label, detail, expected) => {
    expect(messageFromDetail(detail, 'Conflict')).toBe(expected);
  });

  it('falls back to the fixed sentence for errors without text', () => {
    expect(errorMessage(new ApiError(422, '', []))).toBe(GENERIC);
    expect(errorMessage(new Error(''))).toBe(GENERIC);
    expect(errorMessage('boom')).toBe(GENERIC);
    expect(errorMessage(undefined)).toBe(GENERIC);
    // The transport's own English words (Chromium, WebKit) are not shown.
    expect(errorMessage(new TypeError('Failed to fetch'))).toBe(GENERIC);
    expect(errorMessage(new TypeError('Load failed'))).toBe(GENERIC);
    expect(errorMessage(new ApiResponseError(200))).toBe(INVALID);
  });
});

describe('isTransientFailure', () => {
  it.each<[string, unknown, boolean]>([
    ['no connection', new TypeError('Failed to fetch'), true],
    ['an abort', new DOMException('aborted', 'AbortError'), true],
    ['a thrown string', 'offline', true],
    ['an invalid answer', new ApiResponseError(200), false],
    ...[400, 401, 403, 404, 409, 413, 415, 422, 499].map((status) => [`status ${status}`, new ApiError(status, 'x'), false] as [string, unknown, boolean]),
    ...[500, 502, 503, 504].map((status) => [`status ${status}`, new ApiError(status, 'x'), true] as [string, unknown, boolean]),
  ])('%s', (_label, error, expected) => {
    expect(isTransientFailure(error)).toBe(expected);
  });
});

describe('resolveServiceOrigin', () => {
  it('ignores the setting outside a native shell', () => {
    expect(resolveServiceOrigin('https://notes.example.com/api', false)).toBe('');
    expect(resolveServiceOrigin('garbage', false)).toBe('');
  });

  it.each([
    ['', ''],
    ['   ', ''],
    ['https://notes.example.com', 'https://notes.example.com'],
    ['https://notes.example.com///', 'https://notes.example.com'],
    ['  http://127.0.0.1:8080/ ', 'http://127.0.0.1:8080'],
    ['HTTPS://Notes.Example.com:443', 'https://notes.example.com'],
  ])('resolves %j to %j', (setting, expected) => {
    expect(resolveServiceOrigin(setting, true)).toBe(expected);
  });

  it.each([
    '/',
    '///',
    'notes.example.com',
    'https://notes.example.com/api',
    'https://notes.example.com/api/',
    'https://notes.example.com?x=1',
    'https://notes.example.com/?',
    'https://notes.example.com#top',
    'https://user@notes.example.com',
    'https://user:secret@notes.example.com',
    'ftp://notes.example.com',
    'file:///etc/passwd',
    'mellora://localhost',
    'http://',
  ])('refuses %j with the configuration message', (setting) => {
    expect(() => resolveServiceOrigin(setting, true)).toThrow(ORIGIN_ERROR);
  });
});

describe('serviceUrl', () => {
  afterEach(() => installServiceOrigin(null));

  it('keeps paths relative without an origin', () => {
    installServiceOrigin('');
    expect(serviceUrl('/api/auth/me')).toBe('/api/auth/me');
  });

  it('joins the origin and the path with one slash', () => {
    installServiceOrigin('https://notes.example.com/');
    expect(serviceUrl('/api/auth/me')).toBe('https://notes.example.com/api/auth/me');
    expect(serviceUrl('api/auth/me')).toBe('https://notes.example.com/api/auth/me');
  });
});

describe('apiRequest against a stubbed fetch', () => {
  const fetchMock = vi.fn<typeof fetch>();

  beforeEach(() => {
    installServiceOrigin('');
    installRequestGate(new RequestGate({ minIntervalMs: 0 }));
    fetchMock.mockReset();
    vi.stubGlobal('fetch', fetchMock);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    installServiceOrigin(null);
  });

  it('returns nothing for 204 without reading the body', async () => {
    const response = new Response(null, { status: 204 });
    const text = vi.spyOn(response, 'text');
    fetchMock.mockResolvedValue(response);
    await expect(apiRequest('/api/notes/1', { method: 'DELETE' })).resolves.toBeUndefined();
    expect(text).not.toHaveBeenCalled();
  });

  it.each([
    ['the body "null"', 'null'],
    ['no body', ''],
    ['a body that is not JSON', '<html>ok</html>'],
  ])('raises ApiResponseError for a 200 with %s', async (_label, body) => {
    fetchMock.mockResolvedValue(new Response(body, { status: 200 }));
    const error = await apiRequest('/api/auth/me').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiResponseError);
    expect(error).toMatchObject({ name: 'ApiResponseError', status: 200, message: INVALID });
    expect(isTransientFailure(error)).toBe(false);
  });

  it('turns a 502 with an HTML body into a transient ApiError with the status text', async () => {
    fetchMock.mockResolvedValue(new Response('<html>Bad Gateway</html>', { status: 502, statusText: 'Bad Gateway' }));
    const error = await apiRequest('/api/notes').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ name: 'ApiError', status: 502, message: 'Bad Gateway', detail: undefined });
    expect(isTransientFailure(error)).toBe(true);
  });

  it('uses "请求失败。" when neither detail nor status text exist', async () => {
    fetchMock.mockResolvedValue(new Response('', { status: 500, statusText: '' }));
    await expect(apiRequest('/api/notes')).rejects.toMatchObject({ status: 500, message: '请求失败。' });
  });

  it('joins the messages of a 422 validation list and keeps the detail', async () => {
    const detail = [{ msg: '邮箱格式不正确' }, { msg: '密码至少 12 个字符' }];
    fetchMock.mockResolvedValue(Response.json({ detail }, { status: 422, statusText: 'Unprocessable Entity' }));
    const error = (await apiRequest('/api/auth/register', { method: 'POST', body: '{}' }).catch((e: unknown) => e)) as ApiError;
    expect(error.message).toBe('邮箱格式不正确、密码至少 12 个字符');
    expect(error.detail).toEqual(detail);
  });

  it('gives an empty message for a 422 list without msg, shown as the fixed sentence', async () => {
    fetchMock.mockResolvedValue(Response.json({ detail: [{ loc: ['body'] }] }, { status: 422 }));
    const error = await apiRequest('/api/x', { method: 'POST', body: '{}' }).catch((e: unknown) => e);
    expect((error as ApiError).message).toBe('');
    expect(errorMessage(error)).toBe(GENERIC);
  });

  it('keeps an object detail for callers (409 with note_id)', async () => {
    const detail = { message: '已存在', note_id: 'n-7' };
    fetchMock.mockResolvedValue(Response.json({ detail }, { status: 409 }));
    await expect(apiRequest('/api/notes', { method: 'POST', body: '{}' })).rejects.toMatchObject({
      status: 409,
      message: '已存在',
      detail,
    });
  });

  it('sends credentials, and a JSON content type only with a body', async () => {
    fetchMock.mockImplementation(async () => Response.json({ ok: true }));
    await apiRequest('/api/a', { method: 'POST', body: '{"x":1}' });
    await apiRequest('/api/b');
    await apiRequest('/api/c', { method: 'PUT', body: new Uint8Array([1]), headers: { 'Content-Type': 'image/png' } });
    const [first, second, third] = fetchMock.mock.calls.map(([, init]) => init!);
    expect(first.credentials).toBe('include');
    expect(new Headers(first.headers).get('Content-Type')).toBe('application/json');
    expect(new Headers(second.headers).has('Content-Type')).toBe(false);
    expect(new Headers(third.headers).get('Content-Type')).toBe('image/png');
  });

  it('passes the transport error through', async () => {
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'));
    const error = await apiRequest('/api/auth/me').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TypeError);
    expect(isTransientFailure(error)).toBe(true);
  });

  it('apiSend accepts a success without a body but not a refusal', async () => {
    fetchMock.mockResolvedValueOnce(new Response('', { status: 200 }));
    await expect(apiSend('/api/auth/logout', { method: 'POST' })).resolves.toBeUndefined();
    fetchMock.mockResolvedValueOnce(Response.json({ detail: '未登录' }, { status: 401 }));
    await expect(apiSend('/api/auth/logout', { method: 'POST' })).rejects.toMatchObject({ status: 401 });
  });
});

describe('apiRequest and the gate', () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    installServiceOrigin(null);
  });

  it('holds GETs at the gate but never DELETE, PATCH or PUT', async () => {
    vi.useFakeTimers();
    installServiceOrigin('');
    let hidden = true;
    installRequestGate(
      new RequestGate({
        timer: { now: () => Date.now(), schedule: (cb, ms) => void setTimeout(cb, ms) },
        visibility: { hidden: () => hidden, subscribe: () => () => {} },
      }),
    );
    const calls: string[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string, init?: RequestInit) => {
        calls.push(`${init?.method ?? 'GET'} ${url}`);
        return Response.json({ ok: true });
      }),
    );

    const get = apiRequest('/api/notes/recent');
    const writes = Promise.all([
      apiRequest('/api/notes/1', { method: 'DELETE', body: '{"expected_rev":1}' }),
      apiRequest('/api/notes/1', { method: 'patch', body: '{"title":"x"}' }),
      apiRequest('/api/attachments/staging/u1', {
        method: 'PUT',
        body: new Uint8Array([137, 80]),
        headers: { 'Content-Type': 'image/png' },
      }),
    ]);
    await writes;
    expect(calls).toEqual([
      'DELETE /api/notes/1',
      'PATCH /api/notes/1',
      'PUT /api/attachments/staging/u1',
    ]);
    hidden = false;
    // The gate looks again on the next hand-out (here: a second GET asking).
    const second = apiRequest('/api/notes/all');
    await vi.advanceTimersByTimeAsync(200);
    await Promise.all([get, second]);
    expect(calls.slice(3)).toEqual(['GET /api/notes/recent', 'GET /api/notes/all']);
  });

  it('gives the slot back as soon as the response arrives, before the body is read', async () => {
    installServiceOrigin('');
    installRequestGate(new RequestGate({ minIntervalMs: 0, maxConcurrent: 1 }));
    const started: string[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string) => {
        started.push(url);
        // The first body never finishes arriving.
        const body = url === '/api/slow' ? new ReadableStream({ start() {} }) : '{"ok":true}';
        return new Response(body, { status: 200 });
      }),
    );
    void apiRequest('/api/slow');
    await expect(apiRequest('/api/fast')).resolves.toEqual({ ok: true });
    expect(started).toEqual(['/api/slow', '/api/fast']);
  });
});
