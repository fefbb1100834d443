import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';
import { apiLogin, createVerifiedAccount, uniqueUser, type TestUser } from './support/account';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { artifactsDir, launchBrowser, newContext, screenshot } from './support/browser';
import { startService, type RunningService } from './support/service';

// The main window against the real note service: calendar, lists, search,
// recycle bin, the unsaved-changes guard, and the narrow layout's way back.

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

/** What the window shows (not the whole scrolled page), for layouts with fixed layers. */
async function viewportShot(page: Page, name: string): Promise<void> {
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`), animations: 'disabled' });
}

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/** A day of the current month other than today, as YYYY-MM-DD (local time). */
function chosenDay(): string {
  const now = new Date();
  const day = now.getDate() === 10 ? 12 : 10;
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(day)}`;
}

async function signedInPage(user: TestUser, viewport?: { width: number; height: number }): Promise<{ context: BrowserContext; page: Page }> {
  const cookie = await apiLogin(service, user);
  const context = await newContext(browser, viewport);
  await context.addCookies(
    cookie.split('; ').map((pair) => {
      const at = pair.indexOf('=');
      return { name: pair.slice(0, at), value: pair.slice(at + 1), url: service.origin };
    }),
  );
  const page = await context.newPage();
  page.on('pageerror', (error) => console.error('page error:', error));
  await page.goto(service.origin);
  await page.getByRole('navigation', { name: '笔记视图' }).waitFor();
  return { context, page };
}

function dayCell(page: Page, date: string): Locator {
  return page.getByRole('group', { name: '月历' }).locator(`button[aria-label^="${date}"]`);
}

async function createNoteThroughApi(user: TestUser, cookie: string, note: { title: string; body_md: string; note_date: string }) {
  const res = await fetch(`${service.origin}/api/notes`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Cookie: cookie },
    body: JSON.stringify({ ...note, client_draft_id: crypto.randomUUID() }),
  });
  if (!res.ok) throw new Error(`create failed for ${user.email}: ${res.status} ${await res.text()}`);
}

describe('main window, wide layout (1280 × 800)', () => {
  let user: TestUser;
  let page: Page;
  let context: BrowserContext;
  const day = chosenDay();

  beforeAll(async () => {
    user = await createVerifiedAccount(service, uniqueUser('wide'));
    ({ context, page } = await signedInPage(user));
  });

  afterAll(async () => {
    await context?.close();
  });

  afterEach(async (ctx) => {
    if (ctx.task.result?.state === 'fail') await screenshot(page, `failure-wide-${ctx.task.name.slice(0, 24)}`);
  });

  it('creates a note on a chosen day and the calendar counts it', async () => {
    const cell = dayCell(page, day);
    await expect.poll(() => cell.getAttribute('aria-label')).toBe(day);

    // From the todo centre a calendar click only filters todos; go to a list view first.
    await page.getByRole('button', { name: '最近修改' }).click();
    await cell.click();
    await expect.poll(() => cell.getAttribute('aria-pressed')).toBe('true');
    await page.getByRole('button', { name: '写一篇笔记' }).first().click();

    await page.getByLabel('笔记标题').fill('银杏小记');
    await page.getByLabel('Markdown 正文').fill('今天在公园散步，看到**银杏**叶子黄了。');
    await page.getByLabel('归属日期').fill(day);
    await page.getByRole('button', { name: '保存', exact: true }).click();

    await expect.poll(() => page.getByText('版本 1').count()).toBe(1);
    await expect.poll(() => cell.getAttribute('aria-label')).toBe(`${day}，1 篇笔记`);
    await expect.poll(() => cell.getAttribute('class')).toContain('heat-1');
    // The day's list shows the note and selects the note's day.
    const list = page.getByRole('region', { name: /年.*月.*日星期/ });
    await expect.poll(() => list.getByRole('button', { name: /银杏小记/ }).count()).toBe(1);
    await expect.poll(() => list.getByText('共 1 篇').count()).toBe(1);
  });

  it('edits the note and shows it in recent and all notes', async () => {
    const body = page.getByLabel('Markdown 正文');
    await body.fill('今天在公园散步，看到**银杏**叶子黄了。\n\n傍晚起风。');
    await page.getByRole('button', { name: '保存', exact: true }).click();
    await expect.poll(() => page.getByText('版本 2').count()).toBe(1);
    await expect.poll(() => page.getByRole('button', { name: '保存', exact: true }).isDisabled()).toBe(true);

    await page.getByRole('button', { name: '最近修改' }).click();
    const recent = page.getByRole('region', { name: '最近修改' });
    await expect.poll(() => recent.getByRole('button', { name: /银杏小记/ }).count()).toBe(1);
    await expect.poll(() => recent.getByText(/ · 更新$/).count()).toBe(1);

    await page.getByRole('button', { name: '全部笔记' }).click();
    const all = page.getByRole('region', { name: '全部笔记' });
    await expect.poll(() => all.getByRole('button', { name: /银杏小记/ }).count()).toBe(1);
    await expect.poll(() => all.getByText('共 1 篇').count()).toBe(1);
    await expect.poll(() => all.getByText(`${day}周`, { exact: false }).count()).toBe(1);
  });

  it('finds the note by a two-character Chinese word and by a note-date range', async () => {
    await page.getByRole('button', { name: '搜索', exact: true }).first().click();
    const panel = page.getByRole('region', { name: '搜索笔记' });
    await expect.poll(() => panel.getByText('输入关键词、选择分类或设置笔记日期').count()).toBe(1);

    const box = page.getByLabel('搜索标题或正文');
    const submit = panel.getByRole('button', { name: '搜索', exact: true });
    await box.fill('银');
    expect(await submit.isDisabled()).toBe(true); // one character cannot be searched
    await box.fill('银杏');
    await submit.click();
    await expect.poll(() => panel.getByText('找到 1 篇').count()).toBe(1);
    await expect.poll(() => panel.locator('mark', { hasText: '银杏' }).count()).toBeGreaterThan(0);
    await screenshot(page, 'main-window-wide-search');

    // Dates alone: the day itself finds it, a range after it does not.
    await panel.getByRole('button', { name: '清除' }).click();
    await page.getByLabel('笔记日期起始').fill(day);
    await page.getByLabel('笔记日期结束').fill(day);
    await submit.click();
    await expect.poll(() => panel.getByText('找到 1 篇').count()).toBe(1);
    await expect.poll(() => panel.getByRole('group', { name: '当前筛选条件' }).textContent()).toContain(`笔记日期：${day} 至 ${day}`);

    const later = new Date(`${day}T12:00:00`);
    later.setDate(later.getDate() + 1);
    const after = `${later.getFullYear()}-${pad(later.getMonth() + 1)}-${pad(later.getDate())}`;
    await page.getByLabel('笔记日期结束').fill(after);
    await page.getByLabel('笔记日期起始').fill(after);
    await submit.click();
    await expect.poll(() => panel.getByText('没有找到匹配的笔记').count()).toBe(1);

    // An inverted range is refused before it is sent.
    await page.getByLabel('笔记日期起始').fill(after);
    await page.getByLabel('笔记日期结束').fill(day);
    await expect.poll(() => panel.getByRole('alert').textContent()).toBe('开始日期不能晚于结束日期。');
    expect(await submit.isDisabled()).toBe(true);
  });

  it('moves the note to the recycle bin and restores it', async () => {
    const panel = page.getByRole('region', { name: '搜索笔记' });
    await panel.getByRole('button', { name: '清除' }).click();
    await page.getByLabel('搜索标题或正文').fill('银杏');
    await panel.getByRole('button', { name: '搜索', exact: true }).click();
    await panel.getByRole('button', { name: /银杏小记/ }).click();
    await expect.poll(() => page.getByLabel('笔记标题').inputValue()).toBe('银杏小记');

    await page.getByRole('button', { name: '移入回收站' }).click();
    const dialog = page.getByRole('alertdialog', { name: '移入回收站？' });
    await expect.poll(() => dialog.textContent()).toContain('将「银杏小记」移入回收站？');
    await dialog.getByRole('button', { name: '移入回收站' }).click();

    const cell = dayCell(page, day);
    await expect.poll(() => cell.getAttribute('aria-label')).toBe(day);
    await expect.poll(() => page.getByLabel('笔记标题').count()).toBe(0);

    await page.getByRole('button', { name: '回收站', exact: true }).click();
    const trash = page.getByRole('region', { name: '回收站' });
    await trash.getByRole('button', { name: /银杏小记/ }).click();
    await expect.poll(() => page.getByText('回收站中的笔记').count()).toBe(1);
    await page.getByRole('button', { name: '恢复笔记' }).click();

    await expect.poll(() => page.getByLabel('笔记标题').inputValue()).toBe('银杏小记');
    await expect.poll(() => cell.getAttribute('aria-label')).toBe(`${day}，1 篇笔记`);
    await expect.poll(() => cell.getAttribute('aria-pressed')).toBe('true');
  });

  it('asks before discarding an edit, and a cancelled guard changes nothing', async () => {
    const title = page.getByLabel('笔记标题');
    await title.fill('银杏小记（未保存）');

    await page.getByRole('button', { name: '全部笔记' }).click();
    const guard = page.getByRole('dialog', { name: '放弃未保存更改？' });
    await expect.poll(() => guard.textContent()).toContain('当前更改尚未保存，确定离开并放弃吗？');
    await guard.getByRole('button', { name: '取消' }).click();
    await expect.poll(() => guard.count()).toBe(0);
    expect(await title.inputValue()).toBe('银杏小记（未保存）');
    expect(await page.getByRole('button', { name: '全部笔记' }).getAttribute('aria-pressed')).toBe('false');

    // Picking another day asks with the date message.
    await dayCell(page, `${day.slice(0, 8)}01`).click();
    await expect.poll(() => guard.textContent()).toContain('当前更改尚未保存，确定切换日期吗？');
    await guard.getByRole('button', { name: '取消' }).click();
    expect(await title.inputValue()).toBe('银杏小记（未保存）');

    await screenshot(page, 'main-window-wide');

    await page.getByRole('button', { name: '全部笔记' }).click();
    await guard.getByRole('button', { name: '继续' }).click();
    await expect.poll(() => page.getByRole('button', { name: '全部笔记' }).getAttribute('aria-pressed')).toBe('true');
    await expect.poll(() => page.getByLabel('笔记标题').count()).toBe(0);
  });

  it('deselects the selected day into recent, and selects it again', async () => {
    await page.getByRole('button', { name: '最近修改' }).click();
    const cell = dayCell(page, day);
    await cell.click();
    await expect.poll(() => cell.getAttribute('aria-pressed')).toBe('true');
    await cell.click();
    await expect.poll(() => cell.getAttribute('aria-pressed')).toBe('false');
    await expect.poll(() => page.getByRole('button', { name: '最近修改' }).getAttribute('aria-pressed')).toBe('true');
    await cell.click();
    await expect.poll(() => page.getByRole('region', { name: /年.*月.*日星期/ }).count()).toBe(1);
  });
});

describe('main window, narrow layout (390 × 844)', () => {
  let user: TestUser;
  let page: Page;
  let context: BrowserContext;

  beforeAll(async () => {
    user = await createVerifiedAccount(service, uniqueUser('narrow'));
    const cookie = await apiLogin(service, user);
    const day = chosenDay();
    for (let i = 1; i <= 60; i += 1) {
      await createNoteThroughApi(user, cookie, {
        title: `读书笔记 ${pad(i)}`,
        body_md: `第 ${i} 章：关于中文排版的一些想法。`,
        note_date: day,
      });
    }
    ({ context, page } = await signedInPage(user, { width: 390, height: 844 }));
  });

  afterAll(async () => {
    await context?.close();
  });

  afterEach(async (ctx) => {
    if (ctx.task.result?.state === 'fail') await screenshot(page, `failure-narrow-${ctx.task.name.slice(0, 24)}`);
  });

  it('goes back to the same search text and scroll position', async () => {
    await page.getByRole('button', { name: '搜索', exact: true }).click();
    await page.getByLabel('搜索标题或正文').fill('排版');
    await page.getByRole('region', { name: '搜索笔记' }).getByRole('button', { name: '搜索', exact: true }).click();
    const panel = page.getByRole('region', { name: '搜索笔记' });
    await expect.poll(() => panel.getByText('找到 60 篇').count()).toBe(1);
    await viewportShot(page, 'main-window-narrow-list');

    // The first page holds 50; scrolling near the end loads the rest once.
    const rows = panel.getByRole('button', { name: /读书笔记 \d+/ });
    expect(await rows.count()).toBe(50);
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await expect.poll(() => rows.count()).toBe(60);
    await expect.poll(() => panel.getByRole('button', { name: '加载更多' }).count()).toBe(0);
    await page.evaluate(() => window.scrollTo(0, 0));

    const row = panel.getByRole('button', { name: /读书笔记 \d+/ }).nth(25);
    await row.scrollIntoViewIfNeeded();
    await page.evaluate(() => window.scrollBy(0, 120));
    const scrolled = await page.evaluate(() => window.scrollY);
    expect(scrolled).toBeGreaterThan(400);
    const rowTitle = (await row.textContent()) ?? '';
    await row.click();

    await expect.poll(() => page.getByLabel('笔记标题').inputValue()).toMatch(/^读书笔记 \d+$/);
    expect(rowTitle).toContain(await page.getByLabel('笔记标题').inputValue());
    await expect.poll(() => page.getByRole('button', { name: '返回笔记列表' }).count()).toBe(1);
    expect(await page.getByRole('button', { name: '打开日历和主题树' }).count()).toBe(0);
    await page.getByLabel('Markdown 正文').waitFor();
    await viewportShot(page, 'main-window-narrow-editor');

    await page.getByRole('button', { name: '返回笔记列表' }).click();
    await expect.poll(() => page.getByLabel('搜索标题或正文').inputValue()).toBe('排版');
    await expect.poll(() => page.getByText('找到 60 篇').count()).toBe(1);
    await expect.poll(() => page.evaluate(() => window.scrollY)).toBe(scrolled);
  });

  it('asks before leaving an edited note through the back button', async () => {
    await page.evaluate(() => window.scrollTo(0, 0));
    const panel = page.getByRole('region', { name: '搜索笔记' });
    await panel.getByRole('button', { name: /读书笔记/ }).first().click();
    await page.getByLabel('Markdown 正文').fill('改过的正文');
    await page.getByRole('button', { name: '返回笔记列表' }).click();
    const guard = page.getByRole('dialog', { name: '放弃未保存更改？' });
    await expect.poll(() => guard.textContent()).toContain('当前更改尚未保存，确定返回笔记列表吗？');
    await guard.getByRole('button', { name: '取消' }).click();
    expect(await page.getByLabel('Markdown 正文').textContent()).toBe('改过的正文');
    await page.getByRole('button', { name: '返回笔记列表' }).click();
    await guard.getByRole('button', { name: '继续' }).click();
    await expect.poll(() => page.getByLabel('搜索标题或正文').count()).toBe(1);
  });

  it('opens the calendar drawer, keeps the focus inside and closes on Escape', async () => {
    await page.getByRole('button', { name: '打开日历和主题树' }).click();
    const drawer = page.getByRole('dialog', { name: '日历和主题树' });
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('关闭侧边栏');
    await expect.poll(() => drawer.getByRole('group', { name: '月历' }).count()).toBe(1);
    await page.waitForTimeout(300); // let the slide-in finish before the picture
    await viewportShot(page, 'main-window-narrow-drawer');
    await page.keyboard.press('Shift+Tab');
    expect(await drawer.evaluate((el) => el.contains(document.activeElement))).toBe(true);
    await page.keyboard.press('Escape');
    await expect.poll(() => drawer.count()).toBe(0);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('打开日历和主题树');
  });
});
