import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';
import { apiLogin, createVerifiedAccount, uniqueUser, type TestUser } from './support/account';
import { api, today, type Note } from './support/app';
import { launchBrowser, newContext, screenshot } from './support/browser';
import { startService, type RunningService } from './support/service';

// The todo views in Chromium against the real note service: the centre with
// its groups, quick add with a weekly recurrence, completion and the undo of
// a completed period, a task written in a note seen in the centre, the
// filtered results and the day's panel, and the calendar's open-todo count.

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

interface TodoRow {
  id: string;
  note_id: string;
  text: string;
  done: boolean;
  due_date: string | null;
  recurrence_frequency: string | null;
}

function addDays(iso: string, days: number): string {
  const [y, m, d] = iso.split('-').map(Number);
  const date = new Date(Date.UTC(y, m - 1, d + days));
  return date.toISOString().slice(0, 10);
}

/** The Wednesday after today (1 to 7 days ahead). */
function nextWednesday(from: string): string {
  const [y, m, d] = from.split('-').map(Number);
  const weekday = new Date(Date.UTC(y, m - 1, d)).getUTCDay(); // 0 Sunday … 6 Saturday
  const ahead = ((3 - weekday + 7) % 7) || 7;
  return addDays(from, ahead);
}

async function signedInPage(user: TestUser, viewport?: { width: number; height: number }): Promise<{ context: BrowserContext; page: Page; cookie: string }> {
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
  return { context, page, cookie };
}

const centre = (page: Page) => page.getByRole('region', { name: '待办事项' }).first();
const group = (page: Page, title: string): Locator => centre(page).getByRole('region', { name: title, exact: true });

async function openTodos(cookie: string): Promise<TodoRow[]> {
  return (await api<{ items: TodoRow[] }>(service, cookie, 'GET', '/api/todos?done=false&limit=200&offset=0')).items;
}

describe('todo centre, wide layout', () => {
  let user: TestUser;
  let page: Page;
  let context: BrowserContext;
  let cookie: string;

  beforeAll(async () => {
    user = await createVerifiedAccount(service, uniqueUser('todoviews'));
    ({ context, page, cookie } = await signedInPage(user));
  });

  afterAll(async () => {
    await context?.close();
  });

  afterEach(async (ctx) => {
    if (ctx.task.result?.state === 'fail') await screenshot(page, `failure-todoviews-${ctx.task.name.slice(0, 24)}`);
  });

  it('quick-adds a weekly todo, completes a period and puts it back', async () => {
    const wednesday = nextWednesday(today());
    await expect.poll(() => centre(page).getByText('还没有待办').count()).toBe(1);
    await centre(page).getByRole('button', { name: '新增待办' }).click();
    const form = page.getByRole('form', { name: '新增待办' });
    await form.getByLabel('待办内容').fill('每周三开会');
    await form.getByLabel('截止日期').fill(wednesday);
    await form.getByLabel('循环').selectOption('weekly');
    await form.getByLabel('每周星期').selectOption('3');
    await form.getByRole('button', { name: '添加' }).click();

    const card = group(page, '预期').getByRole('listitem').filter({ hasText: '每周三开会' });
    await expect.poll(() => card.count()).toBe(1);
    await expect.poll(() => card.getByText('每周三', { exact: true }).count()).toBe(1);
    await expect.poll(() => centre(page).getByLabel('共 1 项未完成待办').count()).toBe(1);

    await card.getByRole('checkbox', { name: '完成「每周三开会」' }).click();
    // The service moves it on a week; the completed period shows below.
    await expect.poll(async () => (await openTodos(cookie)).find((t) => t.text.startsWith('每周三开会'))?.due_date).toBe(addDays(wednesday, 7));
    const period = group(page, '已完成').getByRole('button', { name: '打开循环完成记录设置：每周三开会' });
    await expect.poll(() => period.count()).toBe(1);
    await expect
      .poll(async () => (await group(page, '更远').getByText('每周三开会').count()) + (await group(page, '预期').getByText('每周三开会').count()))
      .toBe(1);

    await period.click();
    await page.getByRole('button', { name: '撤销完成并重新加入待办：每周三开会' }).click();
    await expect.poll(async () => (await openTodos(cookie)).find((t) => t.text.startsWith('每周三开会'))?.due_date).toBe(wednesday);
    await expect.poll(() => group(page, '预期').getByText('每周三开会').count()).toBe(1);
  });

  it('shows a task written in a note in the centre, the filtered results, the day panel and the calendar; completing it in the day panel ticks it in the note', async () => {
    const day = today();
    const note = await api<Note>(service, cookie, 'POST', '/api/notes', {
      title: '周末采购',
      body_md: `- [ ] 买牛奶 @due(${day})\n`,
      note_date: day,
      client_draft_id: crypto.randomUUID(),
    });
    await page.reload();
    await page.getByRole('navigation', { name: '笔记视图' }).waitFor();
    await expect.poll(() => group(page, '今天').getByRole('checkbox', { name: '完成「买牛奶」' }).count()).toBe(1);

    // The calendar counts the open todo on its due day.
    const cell = page.getByRole('group', { name: '月历' }).locator(`button[aria-label^="${day}"]`);
    await expect.poll(() => cell.getAttribute('aria-label')).toContain('1 项未完成待办');

    // Today is selected at start: the right column lists today's todos.
    const results = page.getByRole('list', { name: '待办列表' });
    await expect.poll(() => results.getByRole('button', { name: '打开待办：买牛奶' }).count()).toBe(1);

    // The note opens in the day view, with the day's todos under its notes.
    await results.getByRole('button', { name: '打开待办：买牛奶' }).click();
    const dayList = page.getByRole('list', { name: '当日待办列表' });
    await expect.poll(() => dayList.getByRole('button', { name: '完成待办：买牛奶' }).count()).toBe(1);
    await dayList.getByRole('button', { name: '完成待办：买牛奶' }).click();
    await expect.poll(async () => (await api<Note>(service, cookie, 'GET', `/api/notes/${note.id}`)).body_md).toMatch(/^- \[x\] 买牛奶/);
    await expect.poll(() => dayList.getByRole('button', { name: '恢复待办：买牛奶' }).count()).toBe(1);
    await expect.poll(() => cell.getAttribute('aria-label')).not.toContain('未完成待办');
  });
});
