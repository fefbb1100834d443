// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { SignInPage } from '../accounts/SignInPage';
import { TopBar } from './TopBar';
import { FullPageWindowChrome, WindowButtons } from '../ui/WindowButtons';

function installHost(overrides: Record<string, () => Promise<unknown>> = {}) {
  let maximized = false;
  const invoke = vi.fn(async (command: string) => {
    if (overrides[command]) return overrides[command]();
    if (command === 'window_is_maximized') return maximized;
    if (command === 'window_toggle_maximize') maximized = !maximized;
    return null;
  });
  window.__MELLORA_HOST__ = { invoke, listen: () => () => {} };
  return invoke;
}

afterEach(() => {
  cleanup();
  delete window.__MELLORA_HOST__;
});

describe('WindowButtons', () => {
  it('renders nothing outside the desktop host', () => {
    const { container } = render(<WindowButtons />);
    expect(container.innerHTML).toBe('');
  });

  it('follows the maximised state after a toggle and a resize', async () => {
    const invoke = installHost();
    render(<WindowButtons />);
    expect(screen.getByRole('group', { name: '窗口控制' })).toBeTruthy();
    const toggle = await screen.findByRole('button', { name: '最大化窗口' });
    expect(toggle.getAttribute('title')).toBe('最大化');
    await act(async () => fireEvent.click(toggle));
    const restore = await screen.findByRole('button', { name: '还原窗口' });
    expect(restore.getAttribute('title')).toBe('还原');
    fireEvent.click(screen.getByRole('button', { name: '最小化窗口' }));
    fireEvent.click(screen.getByRole('button', { name: '关闭窗口' }));
    const before = invoke.mock.calls.filter(([c]) => c === 'window_is_maximized').length;
    await act(async () => window.dispatchEvent(new Event('resize')));
    expect(invoke.mock.calls.filter(([c]) => c === 'window_is_maximized').length).toBe(before + 1);
    expect(invoke.mock.calls.map(([c]) => c)).toEqual(
      expect.arrayContaining(['window_toggle_maximize', 'window_minimize', 'window_close']),
    );
  });
});

describe('drag strip of the full-page screens', () => {
  it('carries the host\'s drag-region marker and leaves the second press of a double click to the host', async () => {
    const invoke = installHost();
    const { container } = render(<FullPageWindowChrome />);
    const strip = container.querySelector('.window-drag-strip')!;
    expect(strip.hasAttribute('data-mellora-drag-region')).toBe(true);
    fireEvent.mouseDown(strip, { button: 0, detail: 1 });
    fireEvent.mouseDown(strip, { button: 0, detail: 2 });
    await waitFor(() => expect(invoke.mock.calls.filter(([c]) => c === 'window_start_dragging')).toHaveLength(1));
  });
});

describe('drag region of the top bar', () => {
  it('carries the marker the host maximises on with a double click', () => {
    installHost();
    const noop = () => {};
    const { container } = render(
      <TopBar view="todos" narrow={false} editorPage={false} offline={false} desktop username="u"
        onTab={noop} onOpenDrawer={noop} onBack={noop} onAccount={noop} onWindowError={noop} />,
    );
    expect(container.querySelector('.ml-topbar .ml-drag-region')?.hasAttribute('data-mellora-drag-region')).toBe(true);
  });
});

describe('window buttons on the sign-in page', () => {
  const props = {
    signIn: { busy: false, error: null },
    registration: { busy: false, error: null, notice: null },
    onSignIn: async () => {},
    onRegister: async () => {},
    onForgetAttempts: () => {},
  };

  it.each([
    // The host's texts are English and stay out of the page.
    ["the host's English failure", () => Promise.reject(new Error('command not allowed: window_minimize')), '窗口操作失败。'],
    ['a failure without text', () => Promise.reject(''), '窗口操作失败。'],
  ])('shows the fixed sentence for %s', async (_what, fail, expected) => {
    installHost({ window_minimize: fail });
    render(<SignInPage {...props} />);
    fireEvent.click(await screen.findByRole('button', { name: '最小化窗口' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(expected));
  });
});
