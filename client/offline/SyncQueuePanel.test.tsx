// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { freshOfflineDb, note } from './testing/setup';
import { ConfirmProvider } from '../ui/ConfirmDialog';
import type { OfflineDatabase } from '../core/offlineDb';
import { SyncQueuePanel } from './SyncQueuePanel';
import { syncState } from './syncNow';
import type { DraftRecord } from './types';

const A = 'acct-1';
let db: OfflineDatabase;

function draft(fields: Partial<DraftRecord> & { clientDraftId: string }): DraftRecord {
  return {
    id: `${A}:draft:${fields.clientDraftId}`,
    userId: A,
    noteId: null,
    baseRev: null,
    payload: { title: '标题', body_md: '正文', note_date: '2026-01-05' },
    status: 'pending',
    createdAt: `2026-01-05T00:00:0${fields.clientDraftId.length}.000Z`,
    updatedAt: '2026-01-05T00:00:00.000Z',
    lastError: null,
    latest: null,
    ...fields,
  };
}

function show(online: boolean, onClose: () => void = () => {}) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <ConfirmProvider>
        <SyncQueuePanel account={A} online={online} onClose={onClose} />
      </ConfirmProvider>
    </QueryClientProvider>,
  );
}

beforeEach(async () => {
  db = freshOfflineDb();
  syncState.set({ syncing: false, message: null });
  await db.drafts.bulkPut([
    draft({ clientDraftId: 'w', payload: { title: '', body_md: '', note_date: '2026-01-05' } }),
    draft({ clientDraftId: 'cc', noteId: '7', baseRev: 3, status: 'conflict', lastError: '笔记版本已变化，请比较后手动处理。', latest: note({ id: '7', rev: 5, title: '服务端标题', body_md: '服务端正文' }) }),
    draft({ clientDraftId: 'ccc', noteId: '8', baseRev: 2, status: 'conflict', lastError: null, payload: { title: '被删的笔记', body_md: 'x', note_date: '2026-01-05' } }),
  ] as never);
});
afterEach(cleanup);

describe('SyncQueuePanel', () => {
  it('lists drafts in queue order with their states, texts and actions', async () => {
    show(true);
    const items = await screen.findAllByRole('listitem');
    expect(items.map((i) => i.getAttribute('aria-label'))).toEqual(['无标题', '标题', '被删的笔记']);
    const [waiting, withLatest, withoutLatest] = items;
    expect(within(waiting).getByText('离线新建笔记 · 2026年1月5日星期一')).toBeTruthy();
    expect(within(waiting).getByText('等待同步')).toBeTruthy();
    expect(within(waiting).getByRole('button', { name: '立即同步' })).toBeTruthy();
    expect(within(withLatest).getByText('更新笔记 · base_rev 3 · 2026年1月5日星期一')).toBeTruthy();
    expect(within(withLatest).getByText('服务端最新版本 · v5')).toBeTruthy();
    expect(within(withLatest).getByRole('alert').textContent).toBe('笔记版本已变化，请比较后手动处理。');
    expect(within(withLatest).getByRole('button', { name: '采用服务端版本' })).toBeTruthy();
    expect(within(withLatest).getByRole('button', { name: '确认后用本地草稿覆盖' })).toBeTruthy();
    expect(within(withoutLatest).getByText('暂时无法读取服务端版本')).toBeTruthy();
    expect(within(withoutLatest).getByText('服务器笔记可能已被删除。')).toBeTruthy();
    expect(within(withoutLatest).getByRole('button', { name: '作为新笔记保留' })).toBeTruthy();
    expect(screen.getByText('笔记草稿保留原始 base_rev；待办按来源笔记串行同步，冲突不会自动覆盖。')).toBeTruthy();
  });

  it('offline: only deleting stays possible', async () => {
    show(false);
    await screen.findAllByRole('listitem');
    expect(screen.getByText('当前离线，笔记草稿和待办操作保存在本设备，联网后可同步。')).toBeTruthy();
    for (const name of ['立即同步', '采用服务端版本', '确认后用本地草稿覆盖', '作为新笔记保留']) {
      expect((screen.getByRole('button', { name }) as HTMLButtonElement).disabled).toBe(true);
    }
    expect(screen.getAllByRole('button', { name: '删除草稿' }).every((b) => !(b as HTMLButtonElement).disabled)).toBe(true);
  });

  it('takes the focus when it opens and closes on Escape, but not on the Escape that cancels its confirmation', async () => {
    let closed = 0;
    show(true, () => (closed += 1));
    const [first] = await screen.findAllByRole('listitem');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '关闭草稿队列' }));

    fireEvent.click(within(first).getByRole('button', { name: '删除草稿' }));
    const dialog = await screen.findByRole('alertdialog', { name: '删除本地草稿？' });
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await vi.waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(closed).toBe(0);

    fireEvent.keyDown(screen.getByRole('dialog', { name: '本地同步队列' }), { key: 'Escape' });
    expect(closed).toBe(1);
  });

  it('deleting asks first, then removes the draft and says so', async () => {
    show(true);
    const [first] = await screen.findAllByRole('listitem');
    fireEvent.click(within(first).getByRole('button', { name: '删除草稿' }));
    const dialog = await screen.findByRole('alertdialog', { name: '删除本地草稿？' });
    expect(within(dialog).getByText('此草稿尚未同步，删除后无法恢复。')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: '删除草稿' }));
    expect(await screen.findByText('本地草稿已删除。')).toBeTruthy();
    expect(await db.drafts.get(`${A}:draft:w`)).toBeUndefined();
    expect(await db.drafts.count()).toBe(2);
  });
});
