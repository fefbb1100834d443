import { describe, expect, it } from 'vitest';
import { PendingShares } from './pending';
import { appendedBody } from './saveShare';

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
