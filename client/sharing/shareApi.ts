// Service calls of sharing. The share dialog's calls go through apiRequest;
// the public page, the sent list and the inbox send plain requests and read
// the status codes themselves, as their texts depend on them.

import { apiRequest, jsonBody, serviceUrl } from '../core/api';
import { noteAddress } from '../core/notes';

export type ShareMode = 'snapshot' | 'live';

export interface ShareState {
  active: boolean;
  token?: string;
  created_at: string | null;
}

export interface NoteGrant {
  id: string;
  recipient_email: string;
  mode: ShareMode;
  revoked_at: string | null;
}

export interface SentGrant extends NoteGrant {
  source_title: string;
  source_available: boolean;
}

export interface InboxItem {
  id: string;
  title: string;
  sender_username: string;
  sender_email: string;
  mode: ShareMode;
  has_copy: boolean;
  has_reference: boolean;
}

export interface SharedContent {
  title: string;
  body_md: string;
  mode: ShareMode;
}

const notePath = noteAddress.share;
const grantPath = (grantId: string) => `/api/account-shares/${encodeURIComponent(grantId)}`;

// ---- share dialog (request wrapper)

export const readShareState = (noteId: string) => apiRequest<ShareState>(notePath(noteId));
export const createShareLink = (noteId: string) => apiRequest<{ token: string }>(notePath(noteId), { method: 'POST' });
export const revokeShareLink = (noteId: string) => apiRequest<void>(notePath(noteId), { method: 'DELETE' });

export const readNoteGrants = (noteId: string) =>
  apiRequest<NoteGrant[]>(`/api/account-shares/notes/${encodeURIComponent(noteId)}`);
export const createGrant = (noteId: string, recipientEmail: string, mode: ShareMode) =>
  apiRequest<{ message: string }>(`/api/account-shares/notes/${encodeURIComponent(noteId)}`, {
    method: 'POST',
    body: jsonBody({ recipient_email: recipientEmail.trim().toLowerCase(), mode }),
  });
export const revokeGrantFromDialog = (grantId: string) =>
  apiRequest<unknown>(`${grantPath(grantId)}/revoke`, { method: 'POST' });

// ---- plain requests with the login cookie (sent list and inbox)

/** An unsuccessful answer of a plain request: the caller words it by status. */
export class ShareHttpError extends Error {
  constructor(readonly status: number) {
    super(`HTTP ${status}`);
  }
}

async function plain(path: string, method = 'GET', signal?: AbortSignal): Promise<Response> {
  const response = await fetch(serviceUrl(path), { method, credentials: 'include', cache: 'no-store', signal });
  if (!response.ok) throw new ShareHttpError(response.status);
  return response;
}

async function plainJson<T>(path: string, method = 'GET', signal?: AbortSignal): Promise<T> {
  return (await (await plain(path, method, signal)).json()) as T;
}

export const readSentGrants = (signal?: AbortSignal) => plainJson<SentGrant[]>('/api/account-shares/sent', 'GET', signal);
export const revokeGrant = (grantId: string) => plain(`${grantPath(grantId)}/revoke`, 'POST');
export const readInbox = (signal?: AbortSignal) =>
  plainJson<{ items: InboxItem[] }>('/api/account-shares/inbox', 'GET', signal).then((answer) =>
    Array.isArray(answer?.items) ? answer.items : [],
  );
export const readSharedContent = (grantId: string, signal?: AbortSignal) =>
  plainJson<SharedContent>(`${grantPath(grantId)}/content`, 'GET', signal);
export const readGrantAttachment = (grantId: string, attachmentId: string, signal?: AbortSignal) =>
  plain(`${grantPath(grantId)}/attachments/${encodeURIComponent(attachmentId)}`, 'GET', signal);
export const copyGrant = (grantId: string) => plainJson<{ already_exists: boolean }>(`${grantPath(grantId)}/copy`, 'POST');
export const setGrantReference = (grantId: string, saved: boolean) =>
  plainJson<{ saved: boolean }>(`${grantPath(grantId)}/reference`, saved ? 'POST' : 'DELETE');

// ---- public page: the link's token, no cookie

export function publicRequest(path: string, token: string, signal?: AbortSignal): Promise<Response> {
  return fetch(serviceUrl(path), {
    method: 'GET',
    headers: { Authorization: `Bearer ${token}` },
    credentials: 'omit',
    cache: 'no-store',
    signal,
  });
}
