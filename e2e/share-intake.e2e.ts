// Content shared into the app through the Android shell's ShareReceive
// plug-in (a fake one put into the page), against the real service: a new
// note, an append to an existing note, and a new note while the service is
// down, which goes through the draft queue and reaches the service later.
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { apiLogin, createVerifiedAccount, uniqueUser, type TestUser } from './support/account';
import { api, createNote, openMain, recentDayNotes, useSessionCookie, words, type Note } from './support/app';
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
