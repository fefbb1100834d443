// Reading a grant's content for the inbox: attachment images fetched
// through the grant, every attachment address of this grant pointed at a
// local object address or at the service, then the safe rendering.

import { serviceUrl } from '../core/api';
import { readGrantAttachment, readSharedContent, ShareHttpError, type ShareMode } from './shareApi';
import { renderSharedNote } from './safeRender';

const UUID = '[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}';

export const SIGNED_OUT_TEXT = '登录已失效，请重新登录。';

export interface RenderedGrant {
  title: string;
  mode: ShareMode;
  html: string;
  /** Object addresses the content uses; the caller releases them. */
  urls: string[];
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

function attachmentPath(grantId: string): string {
  return `/api/account-shares/${grantId}/attachments/`;
}

/** The attachment ids (lower-cased) of the body's images of this grant. */
export function grantImageIds(body: string, grantId: string): string[] {
  const re = new RegExp(
    `!\\[[^\\]]*\\]\\(\\s*${escapeRegExp(attachmentPath(grantId))}(${UUID})(?:\\s+(?:"[^"]*"|'[^']*'))?\\s*\\)`,
    'gi',
  );
  return [...new Set([...body.matchAll(re)].map((m) => m[1].toLowerCase()))];
}

/** Every address of an attachment of this grant, pointed at its object address or made absolute on the service. */
export function withGrantAddresses(body: string, grantId: string, addresses: ReadonlyMap<string, string>): string {
  const re = new RegExp(`${escapeRegExp(attachmentPath(grantId))}(${UUID})`, 'gi');
  return body.replace(re, (whole, id: string) => addresses.get(id.toLowerCase()) ?? serviceUrl(whole));
}

export class GrantReadError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

function contentFailure(error: unknown): GrantReadError {
  const status = error instanceof ShareHttpError ? error.status : 0;
  if (status === 404) return new GrantReadError('授权已撤销或分享内容暂不可用。', 404);
  if (status === 401) return new GrantReadError(SIGNED_OUT_TEXT, 401);
  return new GrantReadError('暂时无法加载分享内容，请检查连接后重试。', status);
}

export async function readRenderedGrant(grantId: string, signal: AbortSignal): Promise<RenderedGrant> {
  let content;
  try {
    content = await readSharedContent(grantId, signal);
  } catch (error) {
    if (signal.aborted) throw error;
    throw contentFailure(error);
  }
  const body = typeof content?.body_md === 'string' ? content.body_md : '';
  const urls: string[] = [];
  const addresses = new Map<string, string>();
  try {
    await Promise.all(
      grantImageIds(body, grantId).map(async (id) => {
        const response = await readGrantAttachment(grantId, id, signal);
        const url = URL.createObjectURL(await response.blob());
        urls.push(url);
        addresses.set(id, url);
      }),
    );
  } catch (error) {
    for (const url of urls) URL.revokeObjectURL(url);
    if (signal.aborted) throw error;
    const status = error instanceof ShareHttpError ? error.status : 0;
    if (status === 404) throw new GrantReadError('授权已撤销或分享附件暂不可用。', 404);
    if (status === 401) throw new GrantReadError(SIGNED_OUT_TEXT, 401);
    throw new GrantReadError('暂时无法加载分享附件。', status);
  }
  return {
    title: typeof content?.title === 'string' ? content.title : '',
    mode: content?.mode === 'live' ? 'live' : 'snapshot',
    html: renderSharedNote(withGrantAddresses(body, grantId, addresses)),
    urls,
  };
}

/** The attachment id of a link inside the content, when it is an attachment of this grant. */
export function grantAttachmentOfLink(href: string, grantId: string): string | null {
  let url: URL;
  try {
    url = new URL(href, window.location.href);
  } catch {
    return null;
  }
  const service = new URL(serviceUrl('/'), window.location.href);
  if (url.origin !== service.origin) return null;
  const match = new RegExp(`^${escapeRegExp(attachmentPath(grantId))}(${UUID})$`, 'i').exec(url.pathname);
  return match ? match[1].toLowerCase() : null;
}
