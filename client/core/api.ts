// The one way of talking to the note service. Every service call goes
// through `apiRequest`; every failure reaches the user through `errorMessage`;
// `isTransientFailure` is the single rule for "fall back to local data".

import { noteServiceAnswered, noteServiceUnreachable } from './reachability';
import { RequestGate } from './requestGate';
import { isNativeShell } from './platform/shellKind';

export const GENERIC_FAILURE_TEXT = '请求暂时失败，请检查连接后重试。';
export const INVALID_RESPONSE_TEXT = '服务器返回了无效响应，请检查连接后重试。';
const REQUEST_FAILED_TEXT = '请求失败。';

/** The service answered with a status outside 200–299. */
export class ApiError extends Error {
  override readonly name = 'ApiError';
  readonly status: number;
  /** The answer's `detail` member exactly as received (absent: undefined). */
  readonly detail: unknown;

  constructor(status: number, message: string, detail?: unknown) {
    super(message);
    this.status = status;
    this.detail = detail;
  }
}

/** The service answered success with an empty, non-JSON or null body. */
export class ApiResponseError extends Error {
  override readonly name = 'ApiResponseError';
  readonly status: number;

  constructor(status: number) {
    super(INVALID_RESPONSE_TEXT);
    this.status = status;
  }
}

/** The build-time service origin is unusable; the client must not start. */
export class ServiceOriginError extends Error {
  override readonly name = 'ServiceOriginError';
  constructor(settingName: string) {
    super(`${settingName} must be an absolute HTTP(S) origin without a path.`);
  }
}

/**
 * Resolves the service origin from the build setting. Outside a native shell
 * the page's own origin serves the API, so the setting is ignored.
 * Throws ServiceOriginError for anything but a bare http(s) origin.
 */
export function resolveServiceOrigin(
  setting: string,
  native: boolean,
  settingName = 'API_BASE_URL',
): string {
  if (!native) return '';
  const trimmed = setting.trim();
  if (trimmed === '') return '';
  const bare = trimmed.replace(/\/+$/, '');
  if (bare === '') throw new ServiceOriginError(settingName);
  let url: URL;
  try {
    url = new URL(bare);
  } catch {
    throw new ServiceOriginError(settingName);
  }
  const ok =
    (url.protocol === 'http:' || url.protocol === 'https:') &&
    url.hostname !== '' &&
    url.username === '' &&
    url.password === '' &&
    url.pathname === '/' &&
    url.search === '' &&
    url.hash === '' &&
    url.href === `${url.origin}/`;
  if (!ok) throw new ServiceOriginError(settingName);
  return url.origin;
}

let origin: string | null = null;

/**
 * The service origin of this page, resolved on first use. Start-up calls it
 * first so that a configuration error stops the client before anything else.
 */
export function serviceOrigin(): string {
  if (origin === null) origin = resolveServiceOrigin(__API_BASE_URL__, isNativeShell());
  return origin;
}

/**
 * Makes `value` the page's service origin (null: resolve it again on next
 * use). A test or benchmark installs the origin of its own service.
 */
export function installServiceOrigin(value: string | null): void {
  origin = value;
}

/** The URL for an API path: relative when the page's origin serves the API. */
export function serviceUrl(path: string): string {
  const base = serviceOrigin().replace(/\/+$/, '');
  if (base === '') return path;
  return path.startsWith('/') ? `${base}${path}` : `${base}/${path}`;
}

/** The text of a refusal, from the answer's `detail` member. */
export function messageFromDetail(detail: unknown, fallback: string): string {
  if (typeof detail === 'string') return detail;
  if (isObject(detail) && typeof detail.message === 'string') return detail.message;
  if (Array.isArray(detail) && detail.length > 0) {
    return detail
      .map((item) => (isObject(item) && typeof item.msg === 'string' ? item.msg : ''))
      .filter((text) => text !== '')
      .join('、');
  }
  return fallback;
}

/**
 * The user's text for any failure. The transport's own failures (a fetch that
 * could not reach the service rejects with a TypeError worded by the browser,
 * in English: "Failed to fetch", "Load failed") read as the fixed sentence.
 */
export function errorMessage(error: unknown): string {
  if (error instanceof TypeError) return GENERIC_FAILURE_TEXT;
  if (error instanceof Error && error.message) return error.message;
  if (isObject(error) && typeof error.message === 'string' && error.message) return error.message;
  return GENERIC_FAILURE_TEXT;
}

/**
 * True when the service could not be reached or failed on its own side:
 * the caller falls back to local data and queues the work. False when the
 * service answered and refused.
 */
export function isTransientFailure(error: unknown): boolean {
  if (error instanceof ApiResponseError) return false;
  if (!(error instanceof ApiError)) return true;
  return error.status >= 500;
}

export interface ApiRequestOptions extends Omit<RequestInit, 'method' | 'headers' | 'body'> {
  method?: string;
  headers?: HeadersInit;
  /** A JSON text built by the caller, or a binary body. */
  body?: BodyInit | null;
}

// The one gate of this page. Only apiRequest uses it.
let gate = new RequestGate();

/** Makes `replacement` the page's gate (a test or benchmark installs one with its own timing). */
export function installRequestGate(replacement: RequestGate): void {
  gate = replacement;
}

/**
 * Sends a request under /api/ and returns the parsed JSON answer (nothing for
 * 204). Raises ApiError, ApiResponseError or the transport's own error.
 */
export async function apiRequest<T = unknown>(path: string, options: ApiRequestOptions = {}): Promise<T> {
  const headers = new Headers(options.headers);
  const hasBody = options.body !== undefined && options.body !== null;
  if (hasBody && !headers.has('Content-Type')) headers.set('Content-Type', 'application/json');
  const method = (options.method ?? 'GET').toUpperCase();
  const gated = method === 'GET' && !hasBody;

  if (gated) await gate.acquire();
  let response: Response;
  try {
    // fetch upper-cases only some methods itself ("patch" would go out as is).
    response = await fetch(serviceUrl(path), { ...options, method, headers, credentials: 'include' });
  } catch (error) {
    if (!options.signal?.aborted) noteServiceUnreachable();
    throw error;
  } finally {
    // The slot is for the exchange, not for reading the body.
    if (gated) gate.release();
  }
  if (response.status >= 500) noteServiceUnreachable();
  else noteServiceAnswered();

  if (response.status === 204) return undefined as T;

  const text = await response.text();
  let value: unknown = null;
  if (text !== '') {
    try {
      value = JSON.parse(text);
    } catch {
      value = null;
    }
  }

  if (response.status < 200 || response.status > 299) {
    const detail = isObject(value) && Object.prototype.hasOwnProperty.call(value, 'detail') ? value.detail : undefined;
    const fallback = response.statusText || REQUEST_FAILED_TEXT;
    throw new ApiError(response.status, messageFromDetail(detail, fallback), detail);
  }
  if (value === null) throw new ApiResponseError(response.status);
  return value as T;
}

/** A JSON request body, for callers that post plain objects. */
export function jsonBody(value: unknown): string {
  return JSON.stringify(value);
}

/**
 * For calls whose answer is ignored (sign-out, verification, reset): any
 * success status counts, whatever its body holds.
 */
export async function apiSend(path: string, options: ApiRequestOptions = {}): Promise<void> {
  try {
    await apiRequest(path, options);
  } catch (error) {
    if (!(error instanceof ApiResponseError)) throw error;
  }
}

function isObject(value: unknown): value is Record<string, any> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
