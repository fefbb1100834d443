import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { randomUUID } from 'node:crypto';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { apiLogin, createVerifiedAccount } from './support/account';
import { api, openMain, today, useSessionCookie } from './support/app';
import { artifactsDir, launchBrowser, newContext } from './support/browser';
import { startService, type RunningService } from './support/service';

// The board against the real service: the strip's counts per day, picking a
// bucket, completing a todo from the board, and opening a note from a row.

let service: RunningService;
let browser: Browser;

beforeAll(async () => {
  service = await startService();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function shot(page: Page, name: string): Promise<void> {
  const dir = path.join(artifactsDir, 'board');
  await mkdir(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `${name}.png`), fullPage: true, animations: 'disabled' });
}

function addDays(iso: string, days: number): string {
  const [y, m, d] = iso.split('-').map(Number);
  return new Date(Date.UTC(y, m - 1, d + days)).toISOString().slice(0, 10);
}

const WEEKDAYS = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'];

/** The accessible label of a day bucket. */
function dayBucket(iso: string, notes: number, todos: number): string {
  const [y, m, d] = iso.split('-').map(Number);
  const weekday = WEEKDAYS[new Date(Date.UTC(y, m - 1, d)).getUTCDay()];
  return `${m}/${d}，${weekday}，${notes} 篇笔记，${todos} 项待办`;
}

async function applyRange(page: Page, start: string, end: string): Promise<void> {
  await page.getByLabel('看板开始日期').fill(start);
  await page.getByLabel('看板结束日期').fill(end);
  await page.getByRole('button', { name: '查询' }).click();
}

function strip(page: Page) {
  return page.getByRole('list', { name: '日期活动热度，计数顺序为笔记数/待办数' });
}

describe('board', () => {
  it('counts a month per day, narrows both columns to a picked bucket, completes a todo and opens notes', async () => {
    const user = await createVerifiedAccount(service);
    const cookie = await apiLogin(service, user);
    const seeds = [
      ['周一计划', '2026-03-02', '- [ ] 买菜 @due(2026-03-03)'],
      ['周四', '2026-03-05', '- [ ] 洗车'],
      ['周四晚', '2026-03-05', '晚饭'],
      ['月中', '2026-03-20', '平静的一天'],
      ['四月', '2026-04-01', '- [ ] 不在范围内'],
    ];
    for (const [title, note_date, body_md] of seeds) await api(service, cookie, 'POST', '/api/notes', { title, note_date, body_md });
    const day = today();
    const series = randomUUID().replaceAll('-', '');
    await api(service, cookie, 'POST', '/api/notes', {
      title: '每天',
      note_date: day,
      body_md: `- [ ] 晨跑 @due(${day}) @repeat(daily,1,0,${series})`,
    });

    const context = await newContext(browser);
    await useSessionCookie(context, service, cookie);
    const page = await context.newPage();
    page.on('pageerror', (error) => console.error('page error:', error));
    await openMain(page, service);
    await page.getByRole('navigation', { name: '笔记视图' }).getByRole('button', { name: '看板' }).click();

    // A month, shown by day.
    await applyRange(page, '2026-03-01', '2026-03-31');
    await strip(page).getByRole('button', { name: dayBucket('2026-03-05', 2, 1) }).waitFor();
    expect(await strip(page).getByRole('button').count()).toBe(31);
    await strip(page).getByRole('button', { name: dayBucket('2026-03-02', 1, 0) }).waitFor();
    await strip(page).getByRole('button', { name: dayBucket('2026-03-03', 0, 1) }).waitFor();
    await strip(page).getByRole('button', { name: dayBucket('2026-03-20', 1, 0) }).waitFor();
    const notes = page.getByRole('region', { name: '笔记', exact: true });
    const todos = page.getByRole('region', { name: '待办', exact: true });
    await notes.getByText('4 篇').waitFor();
    await todos.getByRole('button', { name: '完成「洗车」' }).waitFor();
    await shot(page, 'board-1280');

    // Picking a bucket narrows both columns; picking it again widens them.
    await strip(page).getByRole('button', { name: dayBucket('2026-03-05', 2, 1) }).click();
    await notes.getByText('2 篇').waitFor();
    expect(await notes.getByRole('button').count()).toBe(2);
    await todos.getByRole('button', { name: '完成「洗车」' }).waitFor();
    expect(await todos.getByRole('button', { name: /买菜/ }).count()).toBe(0);
    await strip(page).getByRole('button', { name: dayBucket('2026-03-05', 2, 1) }).click();
    await notes.getByText('4 篇').waitFor();

    // Completing the recurring todo of today from the board: the period is
    // kept as done on today and the todo moves on to tomorrow.
    const tomorrow = addDays(day, 1);
    await applyRange(page, addDays(day, -3), addDays(day, 10));
    await strip(page).getByRole('button', { name: dayBucket(day, 1, 1) }).waitFor();
    await strip(page).getByRole('button', { name: dayBucket(tomorrow, 0, 0) }).waitFor();
    await todos.getByRole('button', { name: '完成「晨跑」' }).click();
    await strip(page).getByRole('button', { name: dayBucket(tomorrow, 0, 1) }).waitFor();
    await strip(page).getByRole('button', { name: dayBucket(day, 1, 1) }).waitFor();
    await todos.getByRole('button', { name: new RegExp(`^已完成：${day}`) }).waitFor();

    // Every row opens its note.
    await applyRange(page, '2026-03-01', '2026-03-31');
    await notes.getByRole('button', { name: '周四晚' }).click();
    await page.waitForFunction(() => (document.querySelector('input[aria-label="笔记标题"]') as HTMLInputElement | null)?.value === '周四晚');
    await context.close();

    const narrow = await newContext(browser, { width: 390, height: 844 });
    await useSessionCookie(narrow, service, cookie);
    const phone = await narrow.newPage();
    await openMain(phone, service);
    await phone.getByRole('navigation', { name: '笔记视图' }).getByRole('button', { name: '看板' }).click();
    await applyRange(phone, '2026-03-01', '2026-03-31');
    await strip(phone).getByRole('button', { name: dayBucket('2026-03-05', 2, 1) }).waitFor();
    await shot(phone, 'board-390');
    await applyRange(phone, '2015-01-01', '2026-12-31');
    await strip(phone).getByRole('button', { name: /^2026年，/ }).waitFor();
    await shot(phone, 'board-years-390');
    await narrow.close();
  });
});
