// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AccountShareInboxDialog, INBOX_REFRESH_MS } from './AccountShareInboxDialog';

const GRANT = '11111111-2222-4333-8444-555555555555';
const ITEM = {
  id: GRANT,
  title: '实时笔记',
  sender_username: 'alice',
  sender_email: 'alice@example.com',
  mode: 'live',
  has_copy: false,
  has_reference: false,
};

function json(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
}

let revoked: boolean;

beforeEach(() => {
  revoked = false;
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string) => {
      if (url.endsWith('/inbox')) return json(200, { items: [ITEM] });
      if (url.endsWith('/content'))
        return revoked ? json(404, { detail: 'gone' }) : json(200, { title: '实时笔记', body_md: '正文 <script>x</script>', mode: 'live' });
      return json(404, {});
    }),
  );
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('AccountShareInboxDialog', () => {
  it('removes the content of a live share revoked while it is open at the next read', async () => {
    render(
      <QueryClientProvider client={new QueryClient()}>
        <AccountShareInboxDialog userId="bob" onClose={() => {}} />
      </QueryClientProvider>,
    );
    fireEvent.click(await screen.findByRole('button', { name: /实时笔记/ }));
    await screen.findByText('正文 <script>x</script>');
    expect(screen.getByText('来自 alice · 实时只读授权')).toBeTruthy();

    revoked = true;
    await act(async () => {
      await vi.advanceTimersByTimeAsync(INBOX_REFRESH_MS);
    });
    await screen.findByText('授权已撤销或分享内容暂不可用。');
    expect(screen.queryByText('正文 <script>x</script>')).toBeNull();
    expect(document.querySelector('script')).toBeNull();
  });
});
