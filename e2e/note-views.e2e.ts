import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Locator, Page } from 'playwright-core';
import { apiLogin, createVerifiedAccount, uniqueUser, type TestUser } from './support/account';
import { artifactsDir, launchBrowser, newContext } from './support/browser';
import { startService, type RunningService } from './support/service';

// How notes are shown against the real note service: the two versions of a
// conflict (editor panel and sync queue) as plain text side by side, and a
// table that clicks and presses around it do not change.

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

const WIDE = { width: 1280, height: 800 };
const NARROW = { width: 390, height: 844 };

/** Today in the browser's time zone (the contexts run in Asia/Shanghai). */
function today(): string {
  return new Intl.DateTimeFormat('en-CA', { timeZone: 'Asia/Shanghai' }).format(new Date());
}

interface Note {
  id: string;
  title: string;
  body_md: string;
  rev: number;
}

async function api<T>(cookie: string, method: string, p: string, body?: unknown): Promise<T> {
  const res = await fetch(`${service.origin}${p}`, {
    method,
    headers: { 'Content-Type': 'application/json', Cookie: cookie },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${p}: ${res.status} ${await res.text()}`);
  return (res.status === 204 ? undefined : await res.json()) as T;
}

async function createNote(cookie: string, title: string, body_md: string): Promise<Note> {
  return api<Note>(cookie, 'POST', '/api/notes', { title, body_md, note_date: today(), client_draft_id: crypto.randomUUID() });
}

async function changeNote(cookie: string, note: Note, body_md: string): Promise<Note> {
  return api<Note>(cookie, 'PATCH', `/api/notes/${note.id}`, {
    expected_rev: note.rev,
    title: note.title,
    body_md,
    note_date: today(),
  });
}

async function signedInPage(cookie: string, viewport = WIDE): Promise<{ context: BrowserContext; page: Page }> {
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

async function openFromRecent(page: Page, title: string): Promise<void> {
  await page.getByRole('button', { name: '最近修改' }).click();
  await page.getByRole('region', { name: '最近修改' }).getByRole('button', { name: new RegExp(title) }).first().click();
  await expect.poll(() => page.getByLabel('笔记标题').inputValue()).toBe(title);
}

async function viewportShot(page: Page, name: string): Promise<void> {
  await mkdir(artifactsDir, { recursive: true });
  await page.screenshot({ path: path.join(artifactsDir, `${name}.png`), animations: 'disabled' });
}

const span = (text: string) => `<span style="color: #526057; font-size: 16px" data-default-style="true">${text}</span>`;
const FIRST = '清晨去河边跑步，空气里有桂花的味道，跑完五公里后在石凳上坐了一会儿。';
const SECOND_SERVICE = '中午和同事去新开的面馆，汤头偏咸，但是牛肉给得很足，下次还想再去试试别的口味。';
const THIRD_SERVICE = '晚上读完了《小王子》的最后一章，想起很多年前第一次读它时的心情。';
const SECOND_MINE = '中午自己做了番茄炒蛋和紫菜汤，比外卖清淡，也省下了排队的时间。';
const THIRD_MINE = '晚上整理了书架，把旧杂志捐给了社区图书角，腾出一整层放新买的书。';
const ORIGINAL = [FIRST, '中午吃面。', '晚上读书。'].map(span).join('\n\n');
const SERVICE_BODY = [FIRST, SECOND_SERVICE, THIRD_SERVICE].map(span).join('\n\n');
const MINE = [FIRST, SECOND_MINE, THIRD_MINE].join('\n\n');

/** Checks a side-by-side view: plain text, the two changed paragraphs marked on both sides, nothing spilling out. */
async function expectReadableComparison(compare: Locator, container: Locator): Promise<void> {
  await compare.waitFor();
  const text = (await compare.textContent()) ?? '';
  expect(text).not.toMatch(/<span|color:|font-size|data-default/);
  for (const line of [FIRST, SECOND_SERVICE, THIRD_SERVICE, SECOND_MINE, THIRD_MINE]) expect(text).toContain(line);
  const marked = await compare.locator('mark').allTextContents();
  expect(marked.sort()).toEqual([SECOND_SERVICE, THIRD_SERVICE, SECOND_MINE, THIRD_MINE].sort());
  // Polled: right after a change of the window's size the page may still be
  // laying out the new width.
  const outer = await container.elementHandle();
  const fits = () =>
    compare.evaluate((el, outer) => {
      const box = (outer as Element).getBoundingClientRect();
      const sides = [...el.querySelectorAll('.ml-compare-side')].map((s) => s.getBoundingClientRect());
      const lines = [...el.querySelectorAll('.ml-compare-line')].map((l) => [l.scrollWidth, l.clientWidth]);
      return {
        inside: sides.every((s) => s.left >= box.left - 1 && s.right <= box.right + 1),
        sideBySide: sides.length === 2 && sides[0].right <= sides[1].left && Math.abs(sides[0].top - sides[1].top) < 1,
        wrapped: lines.every(([scroll, client]) => scroll <= client + 1),
        noSideScroll: el.scrollWidth <= el.clientWidth + 1,
      };
    }, outer);
  await expect.poll(fits).toEqual({ inside: true, sideBySide: true, wrapped: true, noSideScroll: true });
}

describe('conflicts shown as readable text', () => {
  let user: TestUser;
  let cookie: string;

  beforeAll(async () => {
    user = await createVerifiedAccount(service, uniqueUser('views'));
    cookie = await apiLogin(service, user);
  });

  it('the editor conflict panel compares the plain texts side by side, wide and narrow', async () => {
    const note = await createNote(cookie, '三段日记', ORIGINAL);
    const { context, page } = await signedInPage(cookie);
    try {
      await openFromRecent(page, '三段日记');
      await changeNote(cookie, note, SERVICE_BODY);
      await page.getByLabel('Markdown 正文').fill(MINE);
      await page.getByRole('button', { name: '保存', exact: true }).click();
      const panel = page.getByRole('region', { name: '笔记版本冲突' });
      await expect.poll(() => panel.getByText('服务端最新版本 · v2').count()).toBe(1);
      await expectReadableComparison(panel.locator('.ml-compare'), panel);
      await panel.scrollIntoViewIfNeeded();
      await viewportShot(page, 'conflict-editor-1280x800');

      await page.setViewportSize(NARROW);
      await expectReadableComparison(panel.locator('.ml-compare'), panel);
      const [y, m, d] = today().split('-').map(Number);
      expect(await linesOf(panel.locator('.ml-compare-head p').first(), `${y}年${m}月${d}日`)).toBe(1);
      await panel.scrollIntoViewIfNeeded();
      await viewportShot(page, 'conflict-editor-390x844');
    } finally {
      await context.close();
    }
  });

  it('the sync queue conflict card compares the plain texts side by side, wide and narrow', async () => {
    const note = await createNote(cookie, '排队的日记', ORIGINAL);
    const { context, page } = await signedInPage(cookie);
    try {
      await openFromRecent(page, '排队的日记');
      let blockWrites = true;
      await page.route(`${service.origin}/api/notes/*`, (route) =>
        (blockWrites && route.request().method() === 'PATCH' ? route.abort('connectionrefused') : route.continue()).catch(() => {}),
      );
      await page.getByLabel('Markdown 正文').fill(MINE);
      await page.getByRole('button', { name: '保存', exact: true }).click();
      await expect.poll(() => page.getByText('当前无法连接服务端，更改已保存在本地草稿队列。').count()).toBe(1);
      await changeNote(cookie, note, SERVICE_BODY);
      blockWrites = false;
      await page.evaluate(() => window.dispatchEvent(new Event('focus')));

      await page.getByRole('button', { name: /^账户设置：/ }).click();
      await page.getByRole('button', { name: /^本地同步队列，\d+ 条$/ }).click();
      const panel = page.getByRole('dialog', { name: '本地同步队列' });
      const entry = panel.getByRole('listitem', { name: '排队的日记' });
      await expect.poll(() => entry.getByText('服务端最新版本 · v2').count(), { timeout: 30_000 }).toBe(1);
      await expectReadableComparison(entry.locator('.ml-compare'), panel);
      await viewportShot(page, 'conflict-queue-1280x800');

      await page.setViewportSize(NARROW);
      await expectReadableComparison(entry.locator('.ml-compare'), panel);
      await viewportShot(page, 'conflict-queue-390x844');
    } finally {
      await context.close();
    }
  });
});

describe('tables in a saved note', () => {
  it('a click right of a table before a list and a bare press on a column border leave the note unchanged', async () => {
    const user = await createVerifiedAccount(service, uniqueUser('table'));
    const cookie = await apiLogin(service, user);
    const note = await createNote(cookie, '表格笔记', '| 项目 | 数量 |\n| --- | --- |\n| 苹果 | 3 |\n\n- 清单第一项\n- 清单第二项');
    const { context, page } = await signedInPage(cookie);
    try {
      await openFromRecent(page, '表格笔记');
      const save = page.getByRole('button', { name: '保存', exact: true });
      await expect.poll(() => save.isDisabled()).toBe(true);
      const table = await page.locator('.ml-editor-content table').boundingBox();
      if (!table) throw new Error('no table');
      await page.mouse.click(table.x + table.width + 40, table.y + table.height / 2);
      const header = await page.locator('.ml-editor-content th').first().boundingBox();
      if (!header) throw new Error('no header cell');
      await page.mouse.move(header.x + header.width - 2, header.y + header.height / 2);
      await page.mouse.move(header.x + header.width - 1, header.y + header.height / 2);
      await page.mouse.down();
      await page.mouse.up();
      await page.waitForTimeout(300);
      expect(await save.isDisabled()).toBe(true);

      // Typing there is an edit: a new paragraph between the table and the list.
      await page.keyboard.type('补充');
      await expect.poll(() => save.isDisabled()).toBe(false);
      await save.click();
      await expect.poll(() => page.getByText('版本 2').count()).toBe(1);
      expect((await api<Note>(cookie, 'GET', `/api/notes/${note.id}`)).body_md).toMatch(/\| 苹果 +\| 3 +\|\n\n+<span[^>]*>补充<\/span>\n\n- 清单第一项/);
    } finally {
      await context.close();
    }
  });
});


/** The distinct line tops of a substring of an element's text (1 = the substring is on one line). */
async function linesOf(target: Locator, substring: string): Promise<number> {
  return target.evaluate((el, sub) => {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const nodes: Text[] = [];
    for (let n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n as Text);
    const whole = nodes.map((n) => n.data).join('');
    const start = whole.indexOf(sub);
    if (start < 0) throw new Error(`no "${sub}" in "${whole}"`);
    const at = (offset: number): [Text, number] => {
      let rest = offset;
      for (const n of nodes) {
        if (rest <= n.data.length) return [n, rest];
        rest -= n.data.length;
      }
      throw new Error('offset beyond text');
    };
    const tops = new Set<number>();
    for (let i = start; i < start + sub.length; i += 1) {
      const range = document.createRange();
      const [a, ao] = at(i);
      range.setStart(a, ao);
      const [b, bo] = at(i + 1);
      range.setEnd(b, bo);
      for (const r of range.getClientRects()) if (r.width > 0) tops.add(Math.round(r.top));
    }
    return tops.size;
  }, substring);
}

describe('layout details', () => {
  let cookie: string;
  const day = today();
  const [y, m, d] = day.split('-').map(Number);
  const date = `${y}年${m}月${d}日`;

  beforeAll(async () => {
    const user = await createVerifiedAccount(service, uniqueUser('layout'));
    cookie = await apiLogin(service, user);
    await createNote(cookie, '布局笔记', '正文');
  });

  it('at 1024 × 768 the day heading and the date-range chip never break inside a date; counts are legible; no second clear button', async () => {
    const { context, page } = await signedInPage(cookie, { width: 1024, height: 768 });
    try {
      await page.getByRole('button', { name: '最近修改' }).click();
      await page.getByRole('group', { name: '月历' }).locator(`button[aria-label^="${day}"]`).click();
      const heading = page.getByRole('region', { name: /年.*月.*日星期/ }).getByRole('heading', { level: 2 });
      await heading.waitFor();
      expect(await linesOf(heading, date)).toBe(1);
      const counts = page.locator('.ml-day-counts').first();
      expect(Number.parseFloat(await counts.evaluate((el) => getComputedStyle(el).fontSize))).toBeGreaterThanOrEqual(11);

      await page.getByRole('button', { name: '搜索', exact: true }).first().click();
      await page.getByLabel('笔记日期起始').fill(`${y}-${String(m).padStart(2, '0')}-01`);
      await page.getByLabel('笔记日期结束').fill(day);
      await page.getByRole('button', { name: '搜索', exact: true }).last().click();
      const chip = page.getByRole('group', { name: '当前筛选条件' }).locator('.ml-chip');
      await chip.waitFor();
      expect(await linesOf(chip, `${y}-${String(m).padStart(2, '0')}-01`)).toBe(1);
      expect(await linesOf(chip, day)).toBe(1);
      // The browser does not report a pseudo-element's style: find the rule
      // that hides the search box's own clear button and check it applies.
      const hidden = await page.getByRole('searchbox').evaluate((el) =>
        [...document.styleSheets].some((sheet) =>
          [...sheet.cssRules].some((rule) => {
            if (!(rule instanceof CSSStyleRule) || !rule.selectorText.includes('::-webkit-search-cancel-button')) return false;
            const host = rule.selectorText.split(',').map((sel) => sel.replace('::-webkit-search-cancel-button', '').trim());
            return host.some((sel) => el.matches(sel)) && rule.style.display === 'none';
          }),
        ),
      );
      expect(hidden).toBe(true);
      // The column is never shifted sideways to show a control that does not fit.
      const list = page.getByRole('region', { name: '搜索笔记' });
      expect(await list.evaluate((el) => [el.scrollLeft, el.scrollWidth <= el.clientWidth + 1])).toEqual([0, true]);
      await viewportShot(page, 'layout-1024x768-search');
    } finally {
      await context.close();
    }
  });

  it('at 390 × 844 the drawer dims the page, and "退出登录" stands apart from the queue button', async () => {
    const { context, page } = await signedInPage(cookie, NARROW);
    try {
      await page.getByRole('button', { name: '打开日历和主题树' }).click();
      const drawer = page.getByRole('dialog', { name: '日历和主题树' });
      await drawer.waitFor();
      const dim = await page.evaluate(() => {
        const drawerBox = document.querySelector('.ml-drawer')!.getBoundingClientRect();
        // What is hit right of the drawer must be a dimmed layer over the page.
        const hit = document.elementFromPoint(drawerBox.right + 10, 400) as HTMLElement | null;
        const bg = hit ? getComputedStyle(hit).backgroundColor : '';
        return { hitIsBackdrop: Boolean(hit?.closest('.ml-drawer-layer')), background: bg };
      });
      expect(dim.hitIsBackdrop).toBe(true);
      expect(dim.background).toMatch(/rgba\(.*, 0\.[1-9]\d*\)/);
      await viewportShot(page, 'layout-390x844-drawer');
      await page.getByRole('button', { name: '关闭侧边栏' }).click();

      await page.getByRole('button', { name: /^账户设置：/ }).click();
      const queue = await page.getByRole('button', { name: /^本地同步队列，\d+ 条$/ }).boundingBox();
      const signOut = await page.getByRole('button', { name: '退出登录' }).boundingBox();
      if (!queue || !signOut) throw new Error('account panel buttons missing');
      expect(signOut.y - (queue.y + queue.height)).toBeGreaterThanOrEqual(8);
      await viewportShot(page, 'layout-390x844-account');
    } finally {
      await context.close();
    }
  });
});
