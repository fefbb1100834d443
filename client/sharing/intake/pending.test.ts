import { describe, expect, it } from 'vitest';
import { PendingShares } from './pending';
import { QueryClient } from '@tanstack/react-query';
import { appendedBody, appendShareToNote } from './saveShare';
import { convertSharedItem } from './convert';

describe('PendingShares', () => {
  it('keeps what converts to something, per user, in arrival order, and skips a run during a run', async () => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    const list = new PendingShares(async () => {
      await gate;
      return [{ text: '后到', receivedAt: 2000 }, { text: '  ' }, { text: '先到', receivedAt: 1000 }, { text: '无效时间', receivedAt: -5 }];
    });
    const first = list.takeOver('u1', () => 5000);
    expect(await list.takeOver('u1')).toBe(false);
    release();
    expect(await first).toBe(true);
    expect(list.forUser('u1').map((s) => [s.converted.title, s.receivedAt])).toEqual([
      ['先到', 1000],
      ['后到', 2000],
      ['无效时间', 5000],
    ]);
    expect(list.forUser('u2')).toEqual([]);
  });

  it('ignores a failing shell', async () => {
    const list = new PendingShares(async () => {
      throw new Error('plug-in gone');
    });
    expect(await list.takeOver('u1')).toBe(false);
  });
});

describe('appendedBody', () => {
  it.each([
    ['', 'S', 'S'],
    ['B', '', 'B'],
    ['B', '\n\nS', 'B\n\nS'],
    ['B\n', 'S', 'B\n\nS'],
    ['B\n\n', 'S', 'B\n\nS'],
  ])('%j + %j', (base, shared, expected) => {
    expect(appendedBody(base, shared)).toBe(expected);
  });
});

describe('appendShareToNote', () => {
  it('refuses a target that is open in the main window with unsaved edits, before reading anything', async () => {
    const share = convertSharedItem({ text: '摘录' }, Date.UTC(2026, 0, 5))!;
    const ctx = { account: 'u1', client: new QueryClient(), offline: false, openNoteBusy: (id: string) => id === 'n1' };
    await expect(appendShareToNote(ctx, share, 'n1')).rejects.toThrow('请先保存当前笔记的更改或解决版本冲突，再追加分享。');
  });
});
