// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AttachmentPreview, DOWNLOAD_FAILED_TEXT, PREVIEW_UNSUPPORTED_TEXT } from './AttachmentPreview';
import { hyperlink, makeDocx, paragraph } from './testing/docxFixtures';

const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';

afterEach(cleanup);

function docxReader(bytes: Uint8Array) {
  return vi.fn(async () => new Response(bytes as BodyInit, { headers: { 'Content-Type': 'application/octet-stream' } }));
}

describe('AttachmentPreview', () => {
  it('shows a DOCX through the safety check and the allow-list', async () => {
    const read = docxReader(
      makeDocx({ body: paragraph('季度报告') + hyperlink('rId9', '点我'), links: { rId9: 'javascript:alert(1)' } }),
    );
    render(<AttachmentPreview attachmentId={ID} fileName="季度.docx" read={read} onError={() => {}} onClose={() => {}} />);
    const dialog = screen.getByRole('dialog', { name: '附件预览：季度.docx' });
    expect(screen.getByText('正在加载附件预览…')).toBeTruthy();
    await screen.findByText('季度报告');
    // The pages are put in place before the state that hides the status
    // line is rendered.
    await waitFor(() => expect(screen.queryByText('正在加载附件预览…')).toBeNull());
    expect(dialog.querySelector('a')?.hasAttribute('href')).toBe(false);
    expect(read).toHaveBeenCalledWith(ID, expect.any(AbortSignal));
  });

  it('shows the safety refusal of a damaged DOCX', async () => {
    render(
      <AttachmentPreview attachmentId={ID} fileName="坏.docx" read={docxReader(new Uint8Array(10))} onError={() => {}} onClose={() => {}} />,
    );
    await screen.findByText('DOCX 文件结构无效，无法安全预览。');
  });

  it('says a file kind has no preview, without reading it', () => {
    const read = vi.fn();
    render(<AttachmentPreview attachmentId={ID} fileName="表.xlsx" read={read} onError={() => {}} onClose={() => {}} />);
    expect(screen.getByText(PREVIEW_UNSUPPORTED_TEXT)).toBeTruthy();
    expect(read).not.toHaveBeenCalled();
  });

  it('closes on the close button, the backdrop and Escape, and cancels the reading', async () => {
    let signal: AbortSignal | undefined;
    const read = vi.fn((_id: string, s?: AbortSignal) => {
      signal = s;
      return new Promise<Response>(() => {});
    });
    const onClose = vi.fn();
    const view = render(<AttachmentPreview attachmentId={ID} fileName="a.pdf" read={read} onError={() => {}} onClose={onClose} />);
    fireEvent.click(screen.getByRole('button', { name: '关闭预览' }));
    fireEvent.mouseDown(screen.getByRole('dialog').parentElement!);
    fireEvent.mouseDown(screen.getByRole('dialog'));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(3);
    expect(signal?.aborted).toBe(false);
    view.unmount();
    expect(signal?.aborted).toBe(true);
  });

  it('reports a failed download through the error callback', async () => {
    const onError = vi.fn();
    const download = vi
      .fn()
      .mockRejectedValueOnce(new Error('附件不存在。'))
      .mockRejectedValueOnce(new Error(''));
    render(
      <AttachmentPreview attachmentId={ID} fileName="a.xlsx" download={download} onError={onError} onClose={() => {}} />,
    );
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '下载附件' })));
    await act(async () => fireEvent.click(screen.getByRole('button', { name: '下载附件' })));
    expect(download).toHaveBeenCalledWith(ID, 'a.xlsx');
    expect(onError.mock.calls).toEqual([['附件不存在。'], [DOWNLOAD_FAILED_TEXT]]);
  });
});
