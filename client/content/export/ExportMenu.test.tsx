// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FileDeliveryError } from '../../core/platform/fileDelivery';
import { ExportMenu, OFFLINE_EXPORT_TITLE } from './ExportMenu';

afterEach(cleanup);

function open(offline: boolean, deliver: () => Promise<'saved' | 'cancelled'>) {
  render(<ExportMenu title="笔记" bodyMarkdown="正文" offline={offline} headingNumbering={null} options={{ deliver }} />);
  fireEvent.click(screen.getByRole('button', { name: '导出' }));
  return screen.getByRole('menu', { name: '导出格式' });
}

const item = (name: string) => screen.getByRole('menuitem', { name }) as HTMLButtonElement;

describe('export menu', () => {
  it('offline, offers only Markdown', () => {
    open(true, async () => 'saved');
    for (const name of ['PDF（内嵌中文字体）', 'Word（.docx）']) {
      expect(item(name).disabled).toBe(true);
      expect(item(name).title).toBe(OFFLINE_EXPORT_TITLE);
    }
    expect(item('Markdown（.md）').disabled).toBe(false);
  });

  it.each([
    ['saved', async () => 'saved' as const, false, null],
    ['cancelled', async () => 'cancelled' as const, true, null],
    ['failed in the shell', async () => Promise.reject(new FileDeliveryError('disk full')), true, '请求暂时失败，请检查连接后重试。'],
  ])('when the file is %s', async (_name, deliver, staysOpen, error) => {
    const spy = vi.fn(deliver);
    open(false, spy);
    fireEvent.click(item('Markdown（.md）'));
    await waitFor(() => expect(spy).toHaveBeenCalledWith({ filename: '笔记.md', type: 'text/markdown', bytes: new TextEncoder().encode('正文') }));
    await waitFor(() => expect(screen.queryByRole('menu') !== null).toBe(staysOpen));
    if (error) expect((await screen.findByRole('alert')).textContent).toBe(error);
  });

  it('closes on Escape', () => {
    open(false, async () => 'saved');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
