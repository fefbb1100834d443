import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { apiLogin, createVerifiedAccount, uniqueUser } from './support/account';
import {
  api,
  createNote,
  openFromRecent,
  openMain,
  recentDayNotes,
  servePageFromDist,
  setAutosaveInterval,
  today,
  useSessionCookie,
  words,
  type Note,
} from './support/app';
import { launchPersistent, screenshot } from './support/browser';
import { startService, type RunningService } from './support/service';

// Edits that must not be lost: the last keystrokes before "保存", text typed
// on after an offline note was replayed, text of one account reaching
// another, leaving the page with unsaved text, an editor whose code could not
// be fetched, and the views after the service comes back.

let service: RunningService;

beforeAll(async () => {
  service = await startService();
});

afterAll(async () => {
  await service?.stop();
});

interface Session {
  cookie: string;
  context: BrowserContext;
  page: Page;
}

const open: BrowserContext[] = [];

/** A fresh account (autosave set far off, so only the test's own saves run) in a page of its own. */
async function signedIn(prefix: string): Promise<Session> {
  const user = await createVerifiedAccount(service, uniqueUser(prefix));
  const cookie = await apiLogin(service, user);
  await setAutosaveInterval(service, cookie, 3600);
  const { context } = await launchPersistent();
  open.push(context);
  await servePageFromDist(context, service);
  await useSessionCookie(context, service, cookie);
  const page = context.pages()[0] ?? (await context.newPage());
  page.on('pageerror', (error) => console.error('page error:', error));
  return { cookie, context, page };
}

afterEach(async (ctx) => {
  const page = open[open.length - 1]?.pages()[0];
  if (ctx.task.result?.state === 'fail' && page) await screenshot(page, `failure-edits-${ctx.task.name.slice(0, 24)}`).catch(() => {});
  while (open.length) await open.pop()!.close().catch(() => {});
});

/** "新建笔记" of the note list (the todo centre at start has none). */
async function newNote(page: Page): Promise<void> {
  await page.getByRole('button', { name: '最近修改' }).click();
  await page.getByRole('button', { name: '新建笔记' }).first().click();
}

const editor = (page: Page) => page.getByRole('textbox', { name: 'Markdown 正文' });
const saveButton = (page: Page) => page.getByRole('button', { name: '保存', exact: true });

describe('saving takes what the editor holds', () => {
  it('keeps the keystrokes typed just before "保存"', async () => {
    const { cookie, page } = await signedIn('lastkeys');
    const note = await createNote(service, cookie, '最后的按键', '开头');
    await openMain(page, service);
    await openFromRecent(page, '最后的按键');
    await editor(page).click();
    await page.keyboard.press('End');
    await page.keyboard.type('，中间');
    // Text the browser puts into the page and a press on "保存" in the same
    // task: the editor has not read its page yet, nor has the window rendered.
    await page.evaluate(() => {
      document.execCommand('insertText', false, '，最后');
      const save = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === '保存');
      save!.click();
    });
    await expect
      .poll(async () => words((await api<Note>(service, cookie, 'GET', `/api/notes/${note.id}`)).body_md), { timeout: 10_000 })
      .toBe('开头，中间，最后');
  });
});

describe('a note created offline, typed on after it was saved', () => {
  it('reaches the service with the newer text once the replay created it', async () => {
    const { cookie, context, page } = await signedIn('offlinenew');
    await openMain(page, service);
    await service.stop();
    try {
      await newNote(page);
      await page.getByLabel('笔记标题').fill('离线写下又续写');
      await editor(page).fill('第一段');
      await saveButton(page).click();
      await expect.poll(() => page.getByText('当前无法连接服务端，笔记已保存在本地草稿队列。').count()).toBe(1);
      // Typed on, not saved yet.
      await editor(page).click();
      await page.keyboard.press('End');
      await page.keyboard.type('，第二段');
    } finally {
      await service.start();
    }
    await context.setOffline(true);
    await context.setOffline(false);
    await expect
      .poll(async () => (await recentDayNotes(service, cookie)).filter((n) => n.title === '离线写下又续写').length, { timeout: 30_000 })
      .toBe(1);
    // The editor now stands on the created note and still holds the newer text;
    // the queue's notice is gone with the draft.
    await expect.poll(() => editor(page).textContent()).toBe('第一段，第二段');
    await expect.poll(() => page.getByText('当前无法连接服务端，笔记已保存在本地草稿队列。').count()).toBe(0);
    await saveButton(page).click();
    await expect
      .poll(async () => (await recentDayNotes(service, cookie)).filter((n) => n.title === '离线写下又续写').map((n) => words(n.body_md)))
      .toEqual(['第一段，第二段']);
    expect(await page.getByText('笔记不存在或已被删除。').count()).toBe(0);
  });
});

describe('another account answering the session', () => {
  it("leaves nothing of the previous account's open note in the window, and sends none of it", async () => {
    const { cookie, context, page } = await signedIn('accounta');
    const other = await createVerifiedAccount(service, uniqueUser('accountb'));
    const otherCookie = await apiLogin(service, other);
    const note = await createNote(service, cookie, '甲的笔记', '甲的正文');
    await openMain(page, service);
    await openFromRecent(page, '甲的笔记');
    await editor(page).click();
    await page.keyboard.press('End');
    await page.keyboard.type('，甲未保存的字');

    // Someone else signs in on this browser (another tab); this page reads the session again.
    await context.clearCookies();
    await useSessionCookie(context, service, otherCookie);
    await context.setOffline(true);
    await context.setOffline(false);

    await expect.poll(() => page.getByLabel('笔记标题').count(), { timeout: 10_000 }).toBe(0);
    await expect.poll(() => page.getByRole('button', { name: /^账户设置：/ }).getAttribute('aria-label')).toContain(other.username);
    expect(await page.getByText('甲未保存的字').count()).toBe(0);
    expect(await api<Note[]>(service, otherCookie, 'GET', '/api/notes/recent').catch(() => [])).toEqual([]);
    expect((await api<Note>(service, cookie, 'GET', `/api/notes/${note.id}`)).body_md).toBe('甲的正文');
  });
});

describe('leaving the page with unsaved text', () => {
  it('guards the brand link and asks the browser question on unload', async () => {
    const { cookie, page } = await signedIn('leave');
    await createNote(service, cookie, '未保存就离开', '正文');
    await openMain(page, service);
    await openFromRecent(page, '未保存就离开');
    await editor(page).click();
    await page.keyboard.press('End');
    await page.keyboard.type('，没保存');
    const before = page.url();

    await page.getByRole('link', { name: 'Mellora首页' }).click();
    const guard = page.getByRole('dialog', { name: '放弃未保存更改？' });
    await guard.waitFor();
    expect(await guard.getByText('当前更改尚未保存，确定离开并放弃吗？').count()).toBe(1);
    await guard.getByRole('button', { name: '取消' }).click();
    expect(page.url()).toBe(before);
    expect(await editor(page).textContent()).toBe('正文，没保存');

    const asked = new Promise<string>((resolve) => page.once('dialog', (dialog) => {
      resolve(dialog.type());
      void dialog.dismiss();
    }));
    await page.close({ runBeforeUnload: true });
    expect(await asked).toBe('beforeunload');
  });
});

describe("the editor's code and the connection", () => {
  const editorChunk = /\/assets\/MarkdownEditor-[^/]*\.(js|css)$/;

  it('is fetched while the window is idle, so "新建笔记" opens the editor after the connection is lost', async () => {
    const { context, page } = await signedIn('idlechunk');
    await openMain(page, service);
    // The editor's code and style arrive without anyone asking for the editor.
    await page.waitForFunction(
      () => {
        const style = document.querySelector<HTMLLinkElement>('link[rel="stylesheet"][href*="/assets/MarkdownEditor-"]');
        return Boolean(style?.sheet) && performance.getEntriesByType('resource').some((e) => /\/assets\/MarkdownEditor-[^/]*\.js$/.test(e.name));
      },
      undefined,
      { timeout: 15_000 },
    );
    await page.waitForTimeout(500);
    // No network from here on, for the page's files too.
    await context.route('**/*', (route) => route.abort('internetdisconnected'));
    await newNote(page);
    await editor(page).waitFor({ timeout: 10_000 });
  });

  it('shows the failure with "重试" instead of a blank page, and retries', async () => {
    const { page } = await signedIn('chunkfail');
    let blocked = true;
    await page.route(editorChunk, (route) => (blocked ? route.abort('internetdisconnected') : route.fallback()));
    await openMain(page, service);
    await newNote(page);
    const failure = page.getByRole('alert').filter({ hasText: '请求暂时失败，请检查连接后重试。' });
    await failure.waitFor({ timeout: 10_000 });
    expect(await page.getByRole('navigation', { name: '笔记视图' }).count()).toBe(1);
    blocked = false;
    await failure.getByRole('button', { name: '重试' }).click();
    await editor(page).waitFor({ timeout: 10_000 });
  });
});

describe('after the service comes back', () => {
  it('recovers within seconds of the first answer: banners, the day list, the calendar, the open note', async () => {
    const { cookie, page } = await signedIn('recover');
    await createNote(service, cookie, '缓存里的笔记', '缓存的正文');
    await openMain(page, service);
    // The offline cache has been filled.
    await expect.poll(() => page.getByText('正在更新离线笔记缓存…').count()).toBe(0);
    await page.waitForTimeout(500);

    await service.stop();
    let down = true;
    try {
      await page.reload();
      await page.getByRole('navigation', { name: '笔记视图' }).waitFor();
      const offlineBanner = page.getByText('离线模式：最近 90 天和收藏可只读浏览；保存的更改进入本地草稿队列。');
      await expect.poll(() => offlineBanner.count()).toBe(1);

      // A note written while the service is away, then the cached note opened.
      await newNote(page);
      await page.getByLabel('笔记标题').fill('断网时新建');
      await editor(page).fill('断网时写的');
      await saveButton(page).click();
      await expect.poll(() => page.getByText('已存入本地草稿队列，联网后同步').count()).toBe(1);
      await openFromRecent(page, '缓存里的笔记');
      await expect.poll(() => page.getByText('正在查看离线缓存，内容为只读。').count()).toBe(1);

      await service.start();
      down = false;
      // The first request that reaches the service: the user looks at the next month.
      const back = Date.now();
      await page.getByRole('button', { name: '下个月' }).click();
      await expect.poll(() => offlineBanner.count(), { timeout: 5_000 }).toBe(0);
      await expect.poll(() => page.getByText('正在查看离线缓存，内容为只读。').count(), { timeout: 5_000 }).toBe(0);
      await expect
        .poll(async () => (await recentDayNotes(service, cookie)).filter((n) => n.title === '断网时新建').length, { timeout: 5_000 })
        .toBe(1);
      console.log(`recovered ${Date.now() - back} ms after the first answer`);

      // The day list and the calendar count the note without a reload.
      await page.getByRole('button', { name: '上个月' }).click();
      const cell = page.getByRole('group', { name: '月历' }).locator(`button[aria-label^="${today()}"]`);
      await expect.poll(() => cell.getAttribute('aria-label')).toBe(`${today()}，2 篇笔记`);
      const list = page.getByRole('region', { name: /年.*月.*日星期/ });
      // The open note's day is selected: a click on it deselects, the next one shows its list.
      await cell.click();
      if ((await list.count()) === 0) await cell.click();
      await expect.poll(() => list.getByRole('button', { name: /断网时新建/ }).count()).toBe(1);
      await expect.poll(() => list.getByRole('button', { name: /缓存里的笔记/ }).count()).toBe(1);
    } finally {
      if (down) await service.start();
    }
  });
});
