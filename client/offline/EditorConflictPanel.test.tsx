// @vitest-environment jsdom
import { useState } from 'react';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

vi.mock('../core/api', async (importOriginal) => {
  const original = await importOriginal<typeof import('../core/api')>();
  return { ...original, apiRequest: vi.fn() };
});

import { ApiError, apiRequest } from '../core/api';
import { ConfirmProvider } from '../ui/ConfirmDialog';
import { CONFLICT_ALERT, EditorConflictPanel, type EditorConflictState } from './EditorConflictPanel';
import { note } from './testing/setup';
import type { NotePayload, NoteRecord } from './types';

afterEach(cleanup);

function Harness(props: { values: NotePayload; onTake: (n: NoteRecord) => void; onOverwrite: (n: NoteRecord) => void; onTitleRequired: () => void }) {
  const [conflict, setConflict] = useState<EditorConflictState | null>({ noteId: '7', latest: null, loading: true, loadError: null });
  if (!conflict) return null;
  return (
    <EditorConflictPanel
      conflict={conflict}
      values={props.values}
      saving={false}
      onChange={setConflict}
      onTakeServiceVersion={props.onTake}
      onOverwrite={props.onOverwrite}
      onTitleRequired={props.onTitleRequired}
    />
  );
}

function show(values: NotePayload) {
  const calls = { take: vi.fn(), overwrite: vi.fn(), titleRequired: vi.fn() };
  render(
    <ConfirmProvider>
      <Harness values={values} onTake={calls.take} onOverwrite={calls.overwrite} onTitleRequired={calls.titleRequired} />
    </ConfirmProvider>,
  );
  return calls;
}

const latest = note({ id: '7', rev: 4, title: '服务端标题', body_md: '', note_date: '2026-01-05' });

describe('EditorConflictPanel', () => {
  it('reads the service version and shows both sides; taking it asks first', async () => {
    vi.mocked(apiRequest).mockResolvedValueOnce(latest);
    const calls = show({ title: '  ', body_md: '我的正文', note_date: '2026-01-06' });
    expect(screen.getByRole('alert').textContent).toBe(CONFLICT_ALERT);
    expect(screen.getByText('正在读取服务端最新版本…')).toBeTruthy();
    expect(await screen.findByText('服务端最新版本 · v4')).toBeTruthy();
    expect(screen.getByText('（空正文）')).toBeTruthy();
    expect(screen.getByText('（无标题）')).toBeTruthy();
    expect(screen.getByText('归属日期：2026年1月5日星期一')).toBeTruthy();
    expect(screen.getByText('归属日期：2026年1月6日星期二')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: '用我的草稿覆盖服务端版本' }));
    fireEvent.click(within(await screen.findByRole('alertdialog', { name: '覆盖服务端版本？' })).getByRole('button', { name: '覆盖版本' }));
    await vi.waitFor(() => expect(calls.titleRequired).toHaveBeenCalled());
    expect(calls.overwrite).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: '采用服务端版本并放弃草稿' }));
    const dialog = await screen.findByRole('dialog', { name: '采用服务端版本？' });
    expect(within(dialog).getByText('采用服务端版本会丢弃本地未保存草稿，确定继续吗？')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: '采用服务端版本' }));
    await vi.waitFor(() => expect(calls.take).toHaveBeenCalledWith(latest));
  });

  it('a read that cannot reach the service says so in Chinese, in one sentence', async () => {
    vi.mocked(apiRequest).mockRejectedValueOnce(new TypeError('Failed to fetch'));
    show({ title: '我的标题', body_md: 'x', note_date: '2026-01-05' });
    expect(await screen.findByText('无法读取服务端版本：请求暂时失败，请检查连接后重试。本地草稿仍保留。')).toBeTruthy();
  });

  it('a failed read keeps the draft and offers a retry', async () => {
    vi.mocked(apiRequest).mockRejectedValueOnce(new ApiError(503, '服务暂不可用')).mockResolvedValueOnce(latest);
    const calls = show({ title: '我的标题', body_md: 'x', note_date: '2026-01-05' });
    expect(await screen.findByText('无法读取服务端版本：服务暂不可用。本地草稿仍保留。')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '重试' }));
    expect(await screen.findByText('服务端最新版本 · v4')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '用我的草稿覆盖服务端版本' }));
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: '覆盖版本' }));
    await vi.waitFor(() => expect(calls.overwrite).toHaveBeenCalledWith(latest));
  });
});
