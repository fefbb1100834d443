// "共享给我的笔记": grants in force for this account, each readable as safely
// rendered static content, with a copy into one's own notes and, for live
// grants, a saved read-only reference.
//
// Concurrency: the list read and the content read each skip a start while
// one of their kind runs; changing or leaving the selection aborts the
// content read and drops its answer; answers of copy, reference and
// download are applied by grant id, and their notices only show while that
// grant is still the selected one.

import { useCallback, useEffect, useRef, useState, type MouseEvent, type PointerEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { refreshNoteViews } from '../core/notes';
import { deliverFile } from '../core/platform/fileDelivery';
import {
  AttachmentMenu,
  AttachmentPreview,
  createDoubleTapTracker,
  fileNameFromContentDisposition,
  isUuid,
  opensPreview,
} from '../content/attachments';
import { Icon } from '../ui/icons';
import { copyGrant, readGrantAttachment, readInbox, setGrantReference, ShareHttpError, type InboxItem } from './shareApi';
import { grantAttachmentOfLink, GrantReadError, readRenderedGrant, SIGNED_OUT_TEXT, type RenderedGrant } from './grantContent';
import './sharing.css';

export const INBOX_REFRESH_MS = 30_000;

const RECIPIENT_MODE_TEXT = { snapshot: '创建时冻结的快照', live: '来源实时只读' } as const;

function itemModeLine(item: InboxItem): string {
  return (
    (RECIPIENT_MODE_TEXT[item.mode] ?? item.mode) +
    (item.has_copy ? ' · 已生成独立副本' : '') +
    (item.has_reference ? ' · 已保存为只读共享笔记' : '')
  );
}

function detailModeText(item: InboxItem): string {
  if (item.mode === 'snapshot') return '创建时冻结的快照';
  return item.has_reference ? '已保存的实时只读引用' : '实时只读授权';
}

function statusOf(error: unknown): number {
  return error instanceof ShareHttpError || error instanceof GrantReadError ? error.status : 0;
}

export interface AccountShareInboxDialogProps {
  userId: string;
  onClose(): void;
}

export function AccountShareInboxDialog({ userId, onClose }: AccountShareInboxDialogProps) {
  const client = useQueryClient();
  const [items, setItems] = useState<InboxItem[]>([]);
  const [listReading, setListReading] = useState(true);
  const [listError, setListError] = useState<string | null>(null);
  const [savedOnly, setSavedOnly] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [content, setContent] = useState<RenderedGrant | null>(null);
  const [contentReading, setContentReading] = useState(false);
  const [detailError, setDetailError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [copying, setCopying] = useState<string | null>(null);
  const [referencing, setReferencing] = useState<string | null>(null);
  const closeRef = useRef<HTMLButtonElement>(null);
  const [preview, setPreview] = useState<{ grantId: string; id: string; name: string } | null>(null);
  const [menu, setMenu] = useState<{ grantId: string; id: string; name: string; x: number; y: number } | null>(null);
  const taps = useRef(createDoubleTapTracker());
  const tapStart = useRef<{ x: number; y: number } | null>(null);
  const lastTapAt = useRef(0);

  const selectedRef = useRef<string | null>(null);
  selectedRef.current = selectedId;
  const listRunning = useRef(false);
  const contentRun = useRef<AbortController | null>(null);
  const urlsRef = useRef<string[]>([]);

  const releaseUrls = useCallback(() => {
    for (const url of urlsRef.current) URL.revokeObjectURL(url);
    urlsRef.current = [];
  }, []);

  const clearAll = useCallback(
    (message: string) => {
      contentRun.current?.abort();
      releaseUrls();
      setItems([]);
      setSelectedId(null);
      setContent(null);
      setListError(message);
    },
    [releaseUrls],
  );

  const closeDetail = useCallback(() => {
    contentRun.current?.abort();
    contentRun.current = null;
    releaseUrls();
    setSelectedId(null);
    setContent(null);
    setDetailError(null);
    setNotice(null);
    setContentReading(false);
  }, [releaseUrls]);

  const readList = useCallback(async () => {
    if (listRunning.current) return;
    listRunning.current = true;
    setListReading(true);
    try {
      const list = await readInbox();
      setItems(list);
      setListError(null);
      const selected = selectedRef.current;
      if (selected && !list.some((item) => item.id === selected)) closeDetail();
    } catch (error) {
      const status = statusOf(error);
      clearAll(status === 401 ? SIGNED_OUT_TEXT : status === 404 ? '授权已撤销或分享内容暂不可用。' : status ? '暂时无法加载分享内容，请检查连接后重试。' : '无法读取共享收件箱。');
    } finally {
      listRunning.current = false;
      setListReading(false);
    }
  }, [clearAll, closeDetail]);

  const readContent = useCallback(
    async (grantId: string) => {
      if (contentRun.current && !contentRun.current.signal.aborted) return;
      const run = new AbortController();
      contentRun.current = run;
      setContentReading(true);
      try {
        const rendered = await readRenderedGrant(grantId, run.signal);
        if (run.signal.aborted || selectedRef.current !== grantId) {
          for (const url of rendered.urls) URL.revokeObjectURL(url);
          return;
        }
        // The previous addresses go only now that the new content stands.
        releaseUrls();
        urlsRef.current = rendered.urls;
        setContent(rendered);
        setDetailError(null);
      } catch (error) {
        if (run.signal.aborted) return;
        if (statusOf(error) === 401) {
          clearAll(SIGNED_OUT_TEXT);
          return;
        }
        releaseUrls();
        setContent(null);
        setDetailError(error instanceof Error ? error.message : '暂时无法加载分享内容，请检查连接后重试。');
      } finally {
        if (contentRun.current === run) {
          contentRun.current = null;
          setContentReading(false);
        }
      }
    },
    [clearAll, releaseUrls],
  );

  useEffect(() => {
    closeRef.current?.focus();
    void readList();
    const timer = window.setInterval(() => void readList(), INBOX_REFRESH_MS);
    return () => {
      window.clearInterval(timer);
      contentRun.current?.abort();
      for (const url of urlsRef.current) URL.revokeObjectURL(url);
      urlsRef.current = [];
    };
  }, [readList]);

  useEffect(() => {
    if (!selectedId) return;
    void readContent(selectedId);
    const timer = window.setInterval(() => void readContent(selectedId), INBOX_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [selectedId, readContent]);

  const open = (item: InboxItem) => {
    closeDetail();
    setSelectedId(item.id);
  };

  const updateItem = (id: string, change: Partial<InboxItem>) =>
    setItems((list) => list.map((item) => (item.id === id ? { ...item, ...change } : item)));

  const removeItem = (id: string, message: string) => {
    setItems((list) => list.filter((item) => item.id !== id));
    if (selectedRef.current === id) {
      closeDetail();
      setListError(message);
    }
  };

  async function copy(item: InboxItem) {
    setCopying(item.id);
    try {
      const answer = await copyGrant(item.id);
      updateItem(item.id, { has_copy: true });
      if (selectedRef.current === item.id) {
        setDetailError(null);
        setNotice(answer.already_exists ? '这条授权已经生成过个人副本。' : '已加入个人笔记。副本与分享来源相互独立。');
      }
      void refreshNoteViews(client);
      void client.invalidateQueries({ queryKey: ['offline-cache', userId] });
      void client.invalidateQueries({ queryKey: ['offline-notes', userId] });
    } catch (error) {
      const status = statusOf(error);
      if (status === 404) removeItem(item.id, '授权已撤销，无法再加入个人笔记。');
      else if (status === 401) clearAll(SIGNED_OUT_TEXT);
      else if (selectedRef.current === item.id) setDetailError('加入个人笔记失败，请稍后重试。');
    } finally {
      setCopying(null);
    }
  }

  async function toggleReference(item: InboxItem) {
    setReferencing(item.id);
    try {
      const answer = await setGrantReference(item.id, !item.has_reference);
      updateItem(item.id, { has_reference: answer.saved === true });
      if (selectedRef.current === item.id) {
        setDetailError(null);
        setNotice(
          answer.saved
            ? '已保存为只读共享笔记；发送方保存的更新会继续显示在这里。'
            : '已从已保存只读共享列表移除；授权本身没有改变。',
        );
      }
    } catch (error) {
      const status = statusOf(error);
      if (status === 404) removeItem(item.id, '授权已撤销，无法保存或移除只读引用。');
      else if (status === 401) clearAll(SIGNED_OUT_TEXT);
      else if (selectedRef.current === item.id)
        setDetailError(status === 409 ? '只有实时共享笔记可以保存为只读引用。' : '更新只读共享引用失败，请稍后重试。');
    } finally {
      setReferencing(null);
    }
  }

  // The attachment answer through the grant, failing with the inbox's texts.
  async function readThroughGrant(grantId: string, attachmentId: string, signal?: AbortSignal): Promise<Response> {
    if (!isUuid(grantId) || !isUuid(attachmentId)) throw new Error('共享附件标识无效。');
    try {
      return await readGrantAttachment(grantId, attachmentId, signal);
    } catch (error) {
      if (signal?.aborted) throw error;
      const status = statusOf(error);
      if (status === 404) throw new Error('授权已撤销或分享附件暂不可用。');
      if (status === 401) throw new Error(SIGNED_OUT_TEXT);
      throw new Error('暂时无法下载分享附件，请检查连接后重试。');
    }
  }

  async function download(grantId: string, attachmentId: string, label: string) {
    try {
      const response = await readThroughGrant(grantId, attachmentId);
      const bytes = new Uint8Array(await response.arrayBuffer());
      const type = response.headers.get('Content-Type') || 'application/octet-stream';
      const name = fileNameFromContentDisposition(response.headers.get('Content-Disposition'), label || 'attachment');
      await deliverFile({ filename: name, type, bytes });
    } catch (error) {
      if (selectedRef.current === grantId)
        setDetailError(error instanceof Error && error.message ? error.message : '下载分享附件失败，请重试。');
    }
  }

  // The attachment of this grant a link inside the content points at, if any.
  const attachmentLink = (target: EventTarget) => {
    const link = (target as Element).closest?.('a');
    if (!link || !selectedId) return null;
    const id = grantAttachmentOfLink(link.getAttribute('href') ?? '', selectedId);
    return id ? { grantId: selectedId, id, name: (link.textContent ?? '').trim() || 'attachment' } : null;
  };

  // Links to this grant's attachments do not navigate: a click downloads a
  // file that cannot be previewed, a double click (or two taps) previews a
  // PDF or DOCX file, the context menu offers saving.
  const onContentClick = (event: MouseEvent<HTMLDivElement>) => {
    const target = attachmentLink(event.target);
    if (!target) return;
    event.preventDefault();
    // The click that follows a tap on the same link.
    if (Date.now() - lastTapAt.current <= 450) return;
    if (!opensPreview(target.name)) void download(target.grantId, target.id, target.name);
  };
  const onContentDoubleClick = (event: MouseEvent<HTMLDivElement>) => {
    const target = attachmentLink(event.target);
    if (!target) return;
    event.preventDefault();
    if (opensPreview(target.name)) setPreview(target);
  };
  const onContentPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    tapStart.current = event.pointerType === 'mouse' ? null : { x: event.clientX, y: event.clientY };
  };
  const onContentPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    const start = tapStart.current;
    tapStart.current = null;
    const target = attachmentLink(event.target);
    if (!start || !target || Math.hypot(event.clientX - start.x, event.clientY - start.y) > 10) return;
    lastTapAt.current = Date.now();
    const double = taps.current.tap({ key: target.id, time: lastTapAt.current, x: event.clientX, y: event.clientY });
    if (opensPreview(target.name)) {
      if (double) setPreview(target);
    } else if (!double) void download(target.grantId, target.id, target.name);
  };
  const onContentMenu = (event: MouseEvent<HTMLDivElement>) => {
    const target = attachmentLink(event.target);
    if (!target) return;
    event.preventDefault();
    setMenu({ ...target, x: event.clientX, y: event.clientY });
  };

  const selected = items.find((item) => item.id === selectedId) ?? null;
  const shown = savedOnly ? items.filter((item) => item.has_reference) : items;
  const savedCount = items.filter((item) => item.has_reference).length;

  return (
    <div className="ml-modal-layer" onKeyDown={(e) => e.key === 'Escape' && onClose()}>
      <div className="ml-modal-backdrop" onClick={onClose} aria-hidden="true" />
      <div className="ml-modal ml-share-modal" role="dialog" aria-modal="true" aria-labelledby="ml-inbox-title">
        <div className="ml-modal-head">
          {selected ? (
            <button type="button" className="ml-btn ml-btn-quiet" onClick={closeDetail}>
              <Icon name="back" size={15} />
              返回收件箱
            </button>
          ) : (
            <h2 id="ml-inbox-title">共享给我的笔记</h2>
          )}
          <button ref={closeRef} type="button" className="ml-icon-btn" aria-label="关闭共享收件箱" onClick={onClose}>
            <Icon name="close" />
          </button>
        </div>
        {selected ? (
          <section className="ml-share-detail" aria-labelledby="ml-inbox-title">
            <h2 id="ml-inbox-title" className="ml-share-title">
              {content?.title ?? '共享笔记'}
            </h2>
            <p className="ml-muted">
              来自 {selected.sender_username} · {detailModeText(selected)}
            </p>
            {notice ? (
              <p className="ml-share-notice" role="status">
                {notice}
              </p>
            ) : null}
            {detailError ? (
              <p className="ml-share-alert" role="alert">
                {detailError}
              </p>
            ) : null}
            {contentReading && !content ? <p role="status">正在读取共享内容…</p> : null}
            {content ? (
              <div
                className="ml-shared-content"
                onClick={onContentClick}
                onDoubleClick={onContentDoubleClick}
                onPointerDown={onContentPointerDown}
                onPointerUp={onContentPointerUp}
                onContextMenu={onContentMenu}
                // Rebuilt through the allow-list of renderSharedNote.
                dangerouslySetInnerHTML={{ __html: content.html }}
              />
            ) : null}
            <div className="ml-share-actions">
              <button
                type="button"
                className="ml-btn ml-btn-primary"
                disabled={selected.has_copy || copying === selected.id}
                onClick={() => void copy(selected)}
              >
                {selected.has_copy ? '已生成独立副本' : '生成独立可编辑副本'}
              </button>
              {selected.mode === 'live' ? (
                <button
                  type="button"
                  className="ml-btn"
                  disabled={referencing === selected.id}
                  onClick={() => void toggleReference(selected)}
                >
                  {selected.has_reference ? '移出已保存只读共享' : '保存为只读共享笔记'}
                </button>
              ) : null}
            </div>
            <p className="ml-muted">
              {selected.mode === 'snapshot'
                ? '快照不接收来源后续更新；生成的独立副本可以编辑。'
                : '只读引用会出现在“已保存只读共享”列表，不进入普通笔记或离线缓存；授权撤销后将无法继续访问。'}
            </p>
          </section>
        ) : (
          <section aria-labelledby="ml-inbox-title">
            <p className="ml-muted">发送给你 Mellora 账户的只读授权。</p>
            <div className="ml-share-toggles" role="group">
              <button
                type="button"
                className={`ml-btn ml-btn-small${savedOnly ? '' : ' is-active'}`}
                aria-pressed={!savedOnly}
                onClick={() => setSavedOnly(false)}
              >
                全部共享
              </button>
              <button
                type="button"
                className={`ml-btn ml-btn-small${savedOnly ? ' is-active' : ''}`}
                aria-pressed={savedOnly}
                onClick={() => setSavedOnly(true)}
              >
                已保存只读共享 ({savedCount})
              </button>
            </div>
            {listError ? (
              <p className="ml-share-alert" role="alert">
                {listError}
              </p>
            ) : null}
            {listReading && items.length === 0 ? <p role="status">正在读取共享收件箱…</p> : null}
            {!listReading && shown.length === 0 && !listError ? (
              <p className="ml-muted">{savedOnly ? '还没有保存的只读共享笔记。' : '当前没有有效的账号分享。'}</p>
            ) : null}
            {shown.length > 0 ? (
              <ul className="ml-share-list" aria-label="共享给我的笔记">
                {shown.map((item) => (
                  <li key={item.id}>
                    <button type="button" className="ml-share-item" onClick={() => open(item)}>
                      <div>
                        <strong>{item.title}</strong>
                        <span>
                          {item.sender_username} · {item.sender_email}
                        </span>
                        <span className="ml-muted">{itemModeLine(item)}</span>
                      </div>
                    </button>
                  </li>
                ))}
              </ul>
            ) : null}
          </section>
        )}
        {preview ? (
          <AttachmentPreview
            attachmentId={preview.id}
            fileName={preview.name}
            read={(id, signal) => readThroughGrant(preview.grantId, id, signal)}
            download={(id, name) => download(preview.grantId, id, name)}
            onError={(message) => selectedRef.current === preview.grantId && setDetailError(message)}
            onClose={() => setPreview(null)}
          />
        ) : null}
        {menu ? (
          <AttachmentMenu
            x={menu.x}
            y={menu.y}
            onSaveAs={() => {
              setMenu(null);
              void download(menu.grantId, menu.id, menu.name);
            }}
            onClose={() => setMenu(null)}
          />
        ) : null}
        <div className="ml-modal-foot ml-share-section">
          <span className="ml-muted">
            共享内容不进入普通笔记、同步、搜索、离线缓存或待办历史；本页每 30 秒检查共享内容和授权状态，已显示或下载的数据无法远程擦除。
          </span>
          {selected ? null : (
            <button type="button" className="ml-btn" disabled={listReading} onClick={() => void readList()}>
              刷新
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
