// Content shared into the app through the Android shell's ShareReceive
// plug-in (a fake one put into the page), against the real service: a new
// note, an append to an existing note, and a new note while the service is
// down, which goes through the draft queue and reaches the service later;
// an append refused with 409 keeps the share and opens no version conflict;
// and an offline append to the note open in the window, on a page that also
// holds the desktop's full local copy (which is what makes a note editable
// offline), is queued and shown in the open note at once.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { apiLogin, createVerifiedAccount, uniqueUser, type TestUser } from './support/account';
import { api, createNote, fullCopyHolds, openFromRecent, openMain, recentDayNotes, useSessionCookie, words, type Note } from './support/app';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { artifactsDir, launchBrowser, newContext, screenshot } from './support/browser';
import { startService, type RunningService } from './support/service';

let service: RunningService;
let browser: Browser;

beforeAll(async () => {
  await mkdir(path.join(artifactsDir, 'sharing'), { recursive: true });
  service = await startService();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

// The Android shell's bridge with a ShareReceive plug-in whose waiting items
// the test fills through window.__shareQueue.
function fakeAndroidShell() {
  const w = window as unknown as { __shareQueue: unknown[]; Capacitor: unknown };
  w.__shareQueue = [];
  w.Capacitor = {
    isNativePlatform: () => true,
    getPlatform: () => 'android',
    Plugins: {
      ShareReceive: {
        takePendingShares: async () => ({ shares: w.__shareQueue.splice(0) }),
        openExternalUrl: async () => undefined,
      },
    },
  };
}

// The desktop host's bridge, answering nothing: with it the page keeps the
// full local copy.
function desktopHostStandIn() {
  (window as unknown as { __MELLORA_HOST__: unknown }).__MELLORA_HOST__ = {
    invoke: async () => null,
    listen: () => () => {},
  };
}

const editorText = (page: Page) => page.locator('.ProseMirror').first().innerText();

async function share(page: Page, item: Record<string, unknown>): Promise<void> {
  await page.evaluate((it) => {
    (window as unknown as { __shareQueue: unknown[] }).__shareQueue.push(it);
    window.dispatchEvent(new Event('focus'));
  }, item);
}

describe('share intake', () => {
  let user: TestUser;
  let cookie: string;
  let context: BrowserContext;
  let page: Page;

  beforeAll(async () => {
    user = await createVerifiedAccount(service, uniqueUser('intake'));
    cookie = await apiLogin(service, user);
    context = await newContext(browser, { width: 390, height: 844 });
    await context.addInitScript(fakeAndroidShell);
    await useSessionCookie(context, service, cookie);
    page = await context.newPage();
    page.on('pageerror', (error) => console.error('page error:', error));
    await openMain(page, service);
  });

  afterAll(async () => {
    await context?.close();
  });

  it('saves a shared link as a new note', async () => {
    await share(page, { text: '读到一篇好文章\r\n原文见 https://example.com/a).', sourceApp: '浏览器' });
    const dialog = page.getByRole('dialog', { name: '保存分享内容' });
    await dialog.getByRole('region', { name: '分享内容预览' }).getByText('读到一篇好文章').first().waitFor();
    await dialog.getByText('正在读取笔记…').waitFor({ state: 'detached' });
    await screenshot(page, 'sharing/intake-390');
    await dialog.getByRole('button', { name: '新建为独立笔记' }).click();
    await dialog.waitFor({ state: 'detached' });
    const notes = await recentDayNotes(service, cookie);
    const made = notes.find((n) => n.title === '读到一篇好文章');
    expect(made, JSON.stringify(notes.map((n) => n.title))).toBeTruthy();
    expect(made!.body_md).toContain('接收自 浏览器 的分享');
    expect(made!.body_md).toContain('# 读到一篇好文章\n\n原文见 [https://example.com/a](<https://example.com/a> "分享来源")).');
  });

  it('appends a share to the end of an existing note', async () => {
    const target: Note = await createNote(service, cookie, '读书摘录', '已有的内容');
    await share(page, { text: '新的一段摘录', title: '摘录二' });
    const dialog = page.getByRole('dialog', { name: '保存分享内容' });
    await dialog.getByRole('button', { name: '追加到笔记：读书摘录' }).click();
    await dialog.waitFor({ state: 'detached' });
    const after = await api<Note>(service, cookie, 'GET', `/api/notes/${target.id}`);
    expect(after.title).toBe('读书摘录');
    expect(words(after.body_md)).toMatch(/^已有的内容\n\n\u2800\n\n.*接收自 未识别来源 的分享\n\n# 摘录二\n\n新的一段摘录$/);
  });

  it('keeps the share when the append meets a newer revision, without opening the version conflict', async () => {
    const target: Note = await createNote(service, cookie, '冲突目标', '原来的正文');
    await page.reload();
    await page.getByRole('navigation', { name: '笔记视图' }).waitFor();
    await openFromRecent(page, '冲突目标');
    // The note changes elsewhere between the read and the update.
    let changedElsewhere = false;
    await context.route(`${service.origin}/api/notes/${target.id}`, async (route) => {
      if (route.request().method() === 'PATCH' && !changedElsewhere) {
        changedElsewhere = true;
        await api(service, cookie, 'PATCH', `/api/notes/${target.id}`, {
          expected_rev: target.rev,
          title: '冲突目标',
          body_md: '别处改过的正文',
          note_date: target.note_date,
          completion_date: target.note_date,
        });
      }
      await route.continue();
    });
    await share(page, { text: '冲突时的分享' });
    const dialog = page.getByRole('dialog', { name: '保存分享内容' });
    await dialog.getByRole('button', { name: '追加到笔记：冲突目标' }).click();
    await dialog.getByRole('alert').getByText('目标笔记刚刚被修改。分享内容仍保留，请再次点击追加，以最新版本重试。').waitFor();
    expect(await page.getByText('笔记版本冲突').count()).toBe(0);
    expect(await page.getByText('检测到笔记已在其他位置修改。本地草稿已保留，请比较版本后选择处理方式。').count()).toBe(0);
    await screenshot(page, 'sharing/intake-append-conflict-390');

    // Pressed again, the append goes onto the latest version.
    await dialog.getByRole('button', { name: '追加到笔记：冲突目标' }).click();
    await dialog.waitFor({ state: 'detached' });
    await context.unroute(`${service.origin}/api/notes/${target.id}`);
    const after = await api<Note>(service, cookie, 'GET', `/api/notes/${target.id}`);
    expect(words(after.body_md)).toMatch(/^别处改过的正文\n\n\u2800\n\n.*的分享\n\n# 冲突时的分享$/);
  });

  it('queues a new note while the service cannot be reached and sends it later', async () => {
    await service.stop();
    await share(page, { text: '断网时收到的分享' });
    const dialog = page.getByRole('dialog', { name: '保存分享内容' });
    await dialog.getByRole('button', { name: '新建为独立笔记' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.getByText('分享已存入本地草稿队列，联网后同步。').first().waitFor();

    await service.start();
    await context.setOffline(true);
    await context.setOffline(false);
    await expect
      .poll(async () => (await recentDayNotes(service, cookie)).filter((n) => n.title === '断网时收到的分享').length, {
        timeout: 60_000,
      })
      .toBe(1);
  });
});

describe('share intake offline, with the full local copy', () => {
  it('queues an append to the open note, shows it there and sends it once back online', async () => {
    const user = await createVerifiedAccount(service, uniqueUser('intake-offline'));
    const cookie = await apiLogin(service, user);
    const target: Note = await createNote(service, cookie, '离线追加目标', '已有的内容');
    const context = await newContext(browser, { width: 1280, height: 800 });
    try {
      await context.addInitScript(desktopHostStandIn);
      await context.addInitScript(fakeAndroidShell);
      await useSessionCookie(context, service, cookie);
      const page = await context.newPage();
      page.on('pageerror', (error) => console.error('page error:', error));
      await openMain(page, service);
      await fullCopyHolds(page, 'notes', 'title', '离线追加目标');
      await openFromRecent(page, '离线追加目标');
      await expect.poll(() => editorText(page)).toContain('已有的内容');

      await context.setOffline(true);
      await share(page, { text: '离线时收到的摘录', sourceApp: '浏览器' });
      const dialog = page.getByRole('dialog', { name: '保存分享内容' });
      await dialog.getByText('当前离线，只显示本机已缓存的笔记；仅允许追加到可离线编辑的笔记。').waitFor();
      const item = dialog.getByRole('button', { name: '追加到笔记：离线追加目标' });
      await item.getByText('离线追加', { exact: true }).waitFor();
      await item.click();
      await dialog.waitFor({ state: 'detached' });
      await page.getByText('分享已存入本地草稿队列，联网后同步。').first().waitFor();
      // The open note shows the queued text in its editor at once.
      await expect.poll(() => editorText(page)).toContain('离线时收到的摘录');
      expect(await editorText(page)).toContain('已有的内容');
      await screenshot(page, 'sharing/intake-offline-append-1280');

      await context.setOffline(false);
      await expect
        .poll(async () => words((await api<Note>(service, cookie, 'GET', `/api/notes/${target.id}`)).body_md), { timeout: 60_000 })
        .toMatch(/^已有的内容\n\n\u2800\n\n.*接收自 浏览器 的分享\n\n# 离线时收到的摘录$/);
    } finally {
      await context.close();
    }
  });
});
