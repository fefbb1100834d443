// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { RevisionHistoryDialog } from './RevisionHistoryDialog';
import type { RevisionRecord } from './revisions';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function revision(rev: number, checkboxOnly = false): RevisionRecord {
  return { id: `r${rev}`, rev, title: `标题${rev}`, body_md: `正文${rev}`, created_at: '2026-01-05T01:02:00Z', is_checkbox_only: checkboxOnly };
}

function serve(items: RevisionRecord[], total: number, restore: () => Response) {
  const calls: { url: string; method: string; body?: string }[] = [];
  vi.stubGlobal('fetch', async (url: string, init: RequestInit = {}) => {
    calls.push({ url, method: String(init.method ?? 'GET'), body: init.body as string | undefined });
    if (url.includes('/restore')) return restore();
    return new Response(JSON.stringify({ items, total }), { headers: { 'Content-Type': 'application/json' } });
  });
  return calls;
}

function show(currentRev: number, onRestored = vi.fn()) {
  const client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  render(
    <QueryClientProvider client={client}>
      <RevisionHistoryDialog noteId="n1" currentRev={currentRev} confirm={async () => true} onClose={() => {}} onRestored={onRestored} />
    </QueryClientProvider>,
  );
  return onRestored;
}

describe('revision history dialog', () => {
  it('keeps the count when the filter hides every revision', async () => {
    serve([revision(3, true), revision(2, true)], 150, () => new Response('{}'));
    show(3);
    await screen.findByText('共 150 个版本');
    fireEvent.click(screen.getByLabelText('隐藏仅待办勾选状态变化'));
    expect(screen.getByText('没有可显示的历史版本。')).toBeTruthy();
    expect(screen.getByText('共 150 个版本')).toBeTruthy();
  });

  it('offers no compare and no restore on the current revision', async () => {
    serve([revision(2), revision(1)], 2, () => new Response('{}'));
    show(2);
    const current = await screen.findByRole('listitem', { name: '版本 2' });
    expect(within(current).queryByRole('button', { name: '与当前版本对比' })).toBeNull();
    expect((within(current).getByRole('button', { name: '恢复到此版本' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(screen.getByRole('listitem', { name: '版本 1' })).getByRole('button', { name: '与当前版本对比' }));
    const compare = screen.getByRole('region', { name: '当前版本与版本 1 对比' });
    expect(compare.textContent).toContain('当前版本 · v2');
    expect(compare.textContent).toContain('历史版本 · v1');
  });

  it.each([
    ['a stale revision', 409, '笔记已在其他位置更新。请关闭历史记录并重新打开，再选择版本。'],
    ['another refusal', 404, '笔记不存在或已被删除。'],
  ])('shows %s and stays open', async (_name, status, text) => {
    const calls = serve([revision(2), revision(1)], 2, () =>
      new Response(JSON.stringify({ detail: '笔记不存在或已被删除。' }), { status, headers: { 'Content-Type': 'application/json' } }),
    );
    const onRestored = show(2);
    fireEvent.click(within(await screen.findByRole('listitem', { name: '版本 1' })).getByRole('button', { name: '恢复到此版本' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(text));
    expect(onRestored).not.toHaveBeenCalled();
    const restore = calls.find((call) => call.url.includes('/restore'));
    expect(restore).toMatchObject({ url: '/api/notes/n1/revisions/1/restore', method: 'POST' });
    expect(JSON.parse(restore?.body ?? '{}')).toEqual({ expected_rev: 2 });
  });

  it('hands the restored note over', async () => {
    const note = { id: 'n1', rev: 3, title: '标题1', body_md: '正文1' };
    serve([revision(2), revision(1)], 2, () => new Response(JSON.stringify(note), { headers: { 'Content-Type': 'application/json' } }));
    const onRestored = show(2);
    fireEvent.click(within(await screen.findByRole('listitem', { name: '版本 1' })).getByRole('button', { name: '恢复到此版本' }));
    await waitFor(() => expect(onRestored).toHaveBeenCalledWith(note));
  });
});
