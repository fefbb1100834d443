// The public share page: a note read with a link's token instead of a login,
// shown read-only in the owner's editor style, its images through local
// object addresses. Started again for every token.

import { useEffect, useState } from 'react';
import { MarkdownEditor, type EditorViewPreferences } from '../content/editor';
import { isUuid } from '../content/attachments';
import { publicRequest } from './shareApi';
import { isShareToken } from './shareLink';
import { publicImageIds, withObjectAddresses } from './publicImages';
import { normalizeSharedStyle } from './sharedStyle';
import './sharing.css';

export const PUBLIC_TEXTS = {
  loading: '正在加载分享内容…',
  notFound: '分享链接不存在、已撤销或笔记不可用。',
  failed: '暂时无法加载分享内容，请检查连接后重试。',
  transport: '暂时无法加载分享内容，请稍后重试。',
  invalid: '分享内容格式无效。',
  badAttachment: '分享附件地址无效。',
  attachmentGone: '分享附件不存在、已撤销或暂时不可用。',
};

type PageState =
  | { kind: 'loading' }
  | { kind: 'failed'; text: string }
  | { kind: 'ready'; title: string; body: string; style: EditorViewPreferences };

class PublicShareError extends Error {}

async function loadShare(token: string, signal: AbortSignal, urls: string[]) {
  let response: Response;
  try {
    response = await publicRequest('/api/public/shares', token, signal);
  } catch (error) {
    if (signal.aborted) throw error;
    const text = error instanceof Error && error.message && !(error instanceof TypeError) ? error.message : '';
    throw new PublicShareError(text || PUBLIC_TEXTS.transport);
  }
  if (response.status === 404) throw new PublicShareError(PUBLIC_TEXTS.notFound);
  if (!response.ok) throw new PublicShareError(PUBLIC_TEXTS.failed);
  let record: unknown;
  try {
    record = await response.json();
  } catch {
    throw new PublicShareError(PUBLIC_TEXTS.invalid);
  }
  const { title, body_md: body, editor_style: style } = (record ?? {}) as Record<string, unknown>;
  if (typeof title !== 'string' || typeof body !== 'string') throw new PublicShareError(PUBLIC_TEXTS.invalid);

  const addresses = new Map<string, string>();
  await Promise.all(
    publicImageIds(body).map(async (id) => {
      try {
        const image = await publicRequest(`/api/public/shares/attachments/${encodeURIComponent(id)}`, token, signal);
        if (!image.ok) return;
        const url = URL.createObjectURL(await image.blob());
        urls.push(url);
        addresses.set(id, url);
      } catch {
        // A failed image keeps its in-site address and shows as broken.
      }
    }),
  );
  return { title, body: withObjectAddresses(body, addresses), style: normalizeSharedStyle(style) };
}

export function SharePage({ token }: { token: string }) {
  const [state, setState] = useState<PageState>({ kind: 'loading' });
  const [alert, setAlert] = useState<string | null>(null);

  useEffect(() => {
    const controller = new AbortController();
    const urls: string[] = [];
    const previousTitle = document.title;
    setState({ kind: 'loading' });
    setAlert(null);
    loadShare(token, controller.signal, urls).then(
      (share) => {
        if (controller.signal.aborted) return;
        document.title = `${share.title} · Mellora分享`;
        setState({ kind: 'ready', ...share });
      },
      (error: unknown) => {
        if (controller.signal.aborted) return;
        setState({ kind: 'failed', text: error instanceof PublicShareError ? error.message : PUBLIC_TEXTS.transport });
      },
    );
    return () => {
      controller.abort();
      for (const url of urls) URL.revokeObjectURL(url);
      document.title = previousTitle;
    };
  }, [token]);

  // Links to attachments inside the body read them with the token.
  const readAttachment = async (id: string, signal?: AbortSignal) => {
    if (!isShareToken(token) || !isUuid(id)) throw new Error(PUBLIC_TEXTS.badAttachment);
    const response = await publicRequest(
      `/api/public/shares/attachments/${encodeURIComponent(id.toLowerCase())}`,
      token,
      signal,
    );
    if (!response.ok) throw new Error(PUBLIC_TEXTS.attachmentGone);
    return response;
  };

  return (
    <div className="ml-share-page">
      <main className="ml-share-sheet">
        {state.kind === 'loading' ? (
          <p className="ml-share-status" role="status">
            {PUBLIC_TEXTS.loading}
          </p>
        ) : null}
        {state.kind === 'failed' ? (
          <p className="ml-share-status is-error" role="alert">
            {state.text}
          </p>
        ) : null}
        {state.kind === 'ready' ? (
          <article className="ml-share-note">
            <h1 className="ml-share-title">{state.title}</h1>
            {alert ? (
              <p className="ml-share-status is-error" role="alert">
                {alert}
              </p>
            ) : null}
            {state.body.trim() ? (
              <MarkdownEditor
                markdown={state.body}
                documentId={`shared-note-${token}`}
                preferences={state.style}
                readOnly
                publicView
                attachmentRead={readAttachment}
                onError={setAlert}
              />
            ) : null}
          </article>
        ) : null}
      </main>
    </div>
  );
}

export default SharePage;
