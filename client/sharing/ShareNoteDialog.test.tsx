// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ShareNoteDialog } from './ShareNoteDialog';

const TOKEN = 'b'.repeat(43);

function answer(status: number, body?: unknown): Response {
  return new Response(body === undefined ? null : JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
}

let calls: string[];

beforeEach(() => {
  calls = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init?: RequestInit) => {
      const method = init?.method ?? 'GET';
      calls.push(`${method} ${url}`);
      if (url.endsWith('/share') && method === 'GET') return answer(200, { active: true, created_at: '2026-01-05T00:00:00Z' });
      if (url.endsWith('/share') && method === 'POST') return answer(200, { token: TOKEN });
      if (url.includes('/api/account-shares/notes/')) return answer(200, []);
      return answer(404, { detail: 'x' });
    }),
  );
  Object.defineProperty(navigator, 'clipboard', { value: { writeText: vi.fn(async () => undefined) }, configurable: true });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe('ShareNoteDialog', () => {
  it('asks before regenerating an active link; refusing keeps the old link and sends nothing', async () => {
    const confirm = vi.fn(() => false);
    render(<ShareNoteDialog noteId="n1" onClose={() => {}} confirm={confirm} />);
    await screen.findByText('当前链接由旧版本创建，无法在弹窗中恢复。重新生成后，新链接可跨设备查看。');
    fireEvent.click(screen.getByRole('button', { name: '重新生成链接' }));
    expect(confirm).toHaveBeenCalledWith('重新生成会立即使旧链接失效。确定继续吗？');
    expect(calls.filter((c) => c.startsWith('POST'))).toEqual([]);

    confirm.mockReturnValue(true);
    fireEvent.click(screen.getByRole('button', { name: '重新生成链接' }));
    const field = (await screen.findByRole('textbox', { name: '只读分享链接' })) as HTMLInputElement;
    expect(field.value).toBe(`${window.location.origin}/#share/${TOKEN}`);
    await screen.findByText('分享链接已生成并复制。');
  });
});
