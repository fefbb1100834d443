// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ConfirmProvider, useConfirm, type RequestConfirmation } from './ConfirmDialog';

let confirm!: RequestConfirmation;
function Capture() {
  confirm = useConfirm();
  return <button type="button">外部按钮</button>;
}

function setup() {
  render(
    <ConfirmProvider>
      <Capture />
    </ConfirmProvider>,
  );
}

afterEach(cleanup);

describe('ConfirmDialog', () => {
  it('shows the request, focuses "取消", and answers true on the confirm button', async () => {
    setup();
    const outside = screen.getByRole('button', { name: '外部按钮' });
    outside.focus();
    let answer!: Promise<boolean>;
    act(() => {
      answer = confirm({ title: '移入回收站？', message: '将「周记」移入回收站？', confirmLabel: '移入回收站', tone: 'danger' });
    });
    const dialog = screen.getByRole('alertdialog', { name: '移入回收站？' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(screen.getByText('将「周记」移入回收站？')).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: '取消' }));
    fireEvent.click(screen.getByRole('button', { name: '移入回收站' }));
    await expect(answer).resolves.toBe(true);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.activeElement).toBe(outside);
  });

  it('uses "确认" and a plain dialog by default; Escape cancels', async () => {
    setup();
    let answer!: Promise<boolean>;
    act(() => {
      answer = confirm({ title: '放弃未保存更改？', message: '当前更改尚未保存，确定切换日期吗？' });
    });
    const dialog = screen.getByRole('dialog', { name: '放弃未保存更改？' });
    expect(screen.getByRole('button', { name: '确认' })).toBeTruthy();
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await expect(answer).resolves.toBe(false);
  });

  it('cancels on a click beside the dialog, and Tab cycles between the two buttons', async () => {
    setup();
    let answer!: Promise<boolean>;
    act(() => {
      answer = confirm({ title: 'T', message: 'M' });
    });
    const dialog = screen.getByRole('dialog');
    const cancel = screen.getByRole('button', { name: '取消' });
    const ok = screen.getByRole('button', { name: '确认' });
    fireEvent.keyDown(dialog, { key: 'Tab' });
    expect(document.activeElement).toBe(ok);
    fireEvent.keyDown(dialog, { key: 'Tab' });
    expect(document.activeElement).toBe(cancel);
    fireEvent.keyDown(dialog, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(ok);
    fireEvent.mouseDown(dialog.parentElement!);
    await expect(answer).resolves.toBe(false);
  });

  it('answers an open request with false when a second one arrives', async () => {
    setup();
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = confirm({ title: '第一个', message: '1' });
    });
    act(() => {
      second = confirm({ title: '第二个', message: '2' });
    });
    await expect(first).resolves.toBe(false);
    expect(screen.queryByRole('dialog', { name: '第一个' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: '确认' }));
    await expect(second).resolves.toBe(true);
  });
});
