// Session and start-up against the real note service in headless Chromium:
// registration in the page, the verification link, sign-in, a reload, an
// offline start from the local copy, sign-out with its wipe, and another
// account signing in on the same profile.

import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { chromiumArgs, chromiumPath, screenshot } from './support/browser';
import { startService, type RunningService } from './support/service';
import { createVerifiedAccount, uniqueUser, type TestUser } from './support/account';

const dist = path.resolve(import.meta.dirname, '../dist');

let service: RunningService;
let browser: Browser;

beforeAll(async () => {
  service = await startService({ staticDir: dist });
  browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

// Whether the service process is up, so a failed test never leaves it down
// for the next one (and never starts a second process on the port).
let serviceUp = true;
async function stopService(): Promise<void> {
  await service.stop();
  serviceUp = false;
}
async function startServiceAgain(): Promise<void> {
  if (serviceUp) return;
  await service.start();
  serviceUp = true;
}

afterEach(async () => {
  await startServiceAgain();
});

// Service workers stay out of the way: the test stands in for the offline
// web app's cache itself when the service is down.
function newContext(): Promise<BrowserContext> {
  return browser.newContext({
    viewport: { width: 1280, height: 800 },
    locale: 'zh-CN',
    timezoneId: 'Asia/Shanghai',
    serviceWorkers: 'block',
  });
}

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.woff2': 'font/woff2',
};

/** Serves the client files from dist/ while the service is down; /api/ still goes to the service. */
async function serveClientFromDist(context: BrowserContext): Promise<void> {
  await context.route(
    (url) => url.origin === service.origin && !url.pathname.startsWith('/api/'),
    async (route) => {
      const { pathname } = new URL(route.request().url());
      const relative = pathname === '/' ? 'index.html' : pathname.slice(1);
      const file = path.join(dist, relative);
      try {
        const body = await readFile(file.startsWith(dist) ? file : path.join(dist, 'index.html'));
        await route.fulfill({ status: 200, body, contentType: CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream' });
      } catch {
        await route.fulfill({ status: 200, body: await readFile(path.join(dist, 'index.html')), contentType: CONTENT_TYPES['.html'] });
      }
    },
  );
}

interface LocalRows {
  notes: number;
  drafts: number;
  todoCommands: number;
  lastKnownUser: string | null;
}

/** What "mellora-offline" holds for an account, read in the page. */
function localRows(page: Page, accountId: string): Promise<LocalRows> {
  return page.evaluate(async (id) => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open('mellora-offline');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const all = (table: string) =>
      new Promise<any[]>((resolve, reject) => {
        if (!db.objectStoreNames.contains(table)) return resolve([]);
        const request = db.transaction(table).objectStore(table).getAll();
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
    const count = async (table: string) => (await all(table)).filter((row) => row.userId === id).length;
    const users = await all('users');
    const result = {
      notes: await count('notes'),
      drafts: await count('drafts'),
      todoCommands: await count('todoCommands'),
      lastKnownUser: users.find((row) => row.id === 'lastKnownUser')?.user?.id ?? null,
    };
    db.close();
    return result;
  }, accountId);
}

/** The account id of the local copy of the user. */
async function localAccountId(page: Page): Promise<string> {
  const id = await page.evaluate(async () => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open('mellora-offline');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const row = await new Promise<any>((resolve, reject) => {
      const request = db.transaction('users').objectStore('users').get('lastKnownUser');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    db.close();
    return row?.user?.id ?? null;
  });
  if (!id) throw new Error('no local copy of the user');
  return id;
}

/** Puts a cached note, a draft and a todo command of the account into the local store. */
function seedLocalData(page: Page, accountId: string): Promise<void> {
  return page.evaluate(async (id) => {
    const db = await new Promise<IDBDatabase>((resolve, reject) => {
      const request = indexedDB.open('mellora-offline');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const now = new Date().toISOString();
    const tx = db.transaction(['notes', 'drafts', 'todoCommands'], 'readwrite');
    tx.objectStore('notes').put({
      cacheId: `${id}:seed-note`,
      userId: id,
      syncGeneration: 'local',
      id: 'seed-note',
      title: '种子笔记',
      body_md: '',
      note_date: now.slice(0, 10),
      pinned: false,
      rev: 1,
      created_at: now,
      updated_at: now,
    });
    tx.objectStore('drafts').put({ id: `${id}:draft:seed`, userId: id, noteId: null, status: 'pending', createdAt: now, updatedAt: now });
    tx.objectStore('todoCommands').put({ id: `${id}:todo:seed`, userId: id, noteId: 'seed-note', status: 'pending', createdAt: now, updatedAt: now });
    await new Promise<void>((resolve, reject) => {
      tx.oncomplete = () => resolve();
      tx.onerror = () => reject(tx.error);
    });
    db.close();
  }, accountId);
}

/**
 * Holds back the offline-cache refresh of this page. A refresh drops every
 * cached note the service did not confirm, so it would sweep away a note
 * seeded into the local store while it runs.
 */
async function holdOfflineCacheRefresh(page: Page): Promise<void> {
  await page.route(/\/api\/notes\/offline-cache/, (route) => route.abort('connectionrefused').catch(() => {}));
}

/** The main window shows the signed-in user's name. */
async function mainWindowFor(page: Page, user: TestUser): Promise<void> {
  await page.getByText(user.username, { exact: true }).first().waitFor({ timeout: 15_000 });
}

async function signInInPage(page: Page, user: TestUser): Promise<void> {
  await page.getByLabel('邮箱', { exact: true }).fill(user.email);
  await page.getByLabel('密码', { exact: true }).fill(user.password);
  await page.getByRole('button', { name: '进入我的空间' }).click();
  await mainWindowFor(page, user);
}

/** Starts the sign-out: from account settings when the main window has them. */
async function startSignOut(page: Page, user: TestUser): Promise<void> {
  const account = page.getByRole('button', { name: `账户设置：${user.username}` });
  if ((await account.count()) > 0) await account.click();
  await page.getByRole('button', { name: '退出登录', exact: true }).click();
}

describe('session and start-up', () => {
  it('registers, verifies, signs in, survives a reload, starts offline, and signs out with a wipe', async () => {
    const context = await newContext();
    const page = await context.newPage();
    const user = uniqueUser('reg');

    await page.goto(service.origin);
    await page.getByRole('button', { name: '进入我的空间' }).waitFor();
    await expect.poll(() => page.evaluate(() => document.documentElement.lang)).toBe('zh-CN');
    await screenshot(page, 'sign-in');

    // Registration in the page.
    await page.getByRole('button', { name: '立即注册' }).click();
    await page.getByText('创建你的笔记空间。完成邮箱验证后即可登录。').waitFor();
    await screenshot(page, 'sign-in-registration');
    await page.getByLabel('用户名', { exact: true }).fill(user.username);
    await page.getByLabel('邮箱', { exact: true }).fill(user.email);
    await page.getByLabel('密码', { exact: true }).fill(user.password);
    await page.getByLabel('确认密码', { exact: true }).fill(user.password);
    await page.getByRole('button', { name: '创建账户' }).click();
    await page.getByRole('status').first().waitFor();
    expect(await page.getByLabel('密码', { exact: true }).inputValue()).toBe('');
    expect(await page.getByRole('button', { name: '创建账户' }).isDisabled()).toBe(true);
    expect(await page.getByRole('button', { name: '重新发送验证邮件' }).isVisible()).toBe(true);

    // Signing in before verification is refused with the service's text.
    await page.getByRole('button', { name: '返回登录' }).click();
    await page.getByLabel('邮箱', { exact: true }).fill(user.email);
    await page.getByLabel('密码', { exact: true }).fill(user.password);
    await page.getByRole('button', { name: '进入我的空间' }).click();
    await page.getByRole('alert').waitFor();
    expect((await page.getByRole('alert').textContent())?.trim()).not.toBe('');

    // The verification link from the outbox.
    const link = await service.mailLink('verify-email', user.email);
    await page.goto(link);
    await page.getByText('邮箱验证成功。现在可以使用邮箱和密码登录。').waitFor({ timeout: 15_000 });
    await screenshot(page, 'verify-email-success');
    await page.getByRole('button', { name: '去登录' }).click();
    await page.getByRole('button', { name: '进入我的空间' }).waitFor();
    expect(new URL(page.url()).hash).toBe('');

    // Sign in, then reload: still signed in.
    await holdOfflineCacheRefresh(page);
    await signInInPage(page, user);
    const accountId = await localAccountId(page);
    await page.reload();
    await mainWindowFor(page, user);
    expect(await page.getByRole('button', { name: '进入我的空间' }).count()).toBe(0);

    // Local data of the account, to see it wiped later.
    await seedLocalData(page, accountId);

    // The service stops: the page (served as the offline web app would) opens
    // the main window offline from the local copy.
    await serveClientFromDist(context);
    await stopService();
    await page.reload();
    await page.getByText('离线模式：最近 90 天和收藏可只读浏览；保存的更改进入本地草稿队列。').waitFor({ timeout: 15_000 });
    await mainWindowFor(page, user);
    await screenshot(page, 'main-window-offline');

    // Nothing local was lost by the offline start.
    expect(await localRows(page, accountId)).toEqual({ notes: 1, drafts: 1, todoCommands: 1, lastKnownUser: accountId });

    // The service is back: a reload reads the session online again.
    await startServiceAgain();
    await context.unrouteAll({ behavior: 'wait' });
    await page.reload();
    await mainWindowFor(page, user);
    expect(await page.getByText('离线模式：最近 90 天和收藏可只读浏览；保存的更改进入本地草稿队列。').count()).toBe(0);

    // Cancelling the confirmation changes nothing.
    await startSignOut(page, user);
    const dialog = page.getByRole('alertdialog', { name: '退出并清除本地数据？' });
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain('此设备上有 2 条未同步内容');
    await screenshot(page, 'sign-out-confirmation');
    await dialog.getByRole('button', { name: '取消' }).click();
    expect(await page.getByRole('alertdialog').count()).toBe(0);
    expect((await localRows(page, accountId)).drafts).toBe(1);

    // Sign out for real: the sign-in page, and the account's local data is gone.
    if ((await page.getByRole('button', { name: '退出登录', exact: true }).count()) === 0) await startSignOut(page, user);
    else await page.getByRole('button', { name: '退出登录', exact: true }).click();
    await dialog.waitFor();
    await page.getByRole('button', { name: '退出并清除' }).click();
    await page.getByRole('button', { name: '进入我的空间' }).waitFor({ timeout: 15_000 });
    expect(await localRows(page, accountId)).toEqual({ notes: 0, drafts: 0, todoCommands: 0, lastKnownUser: null });

    // The service ended that session: a reload stays on the sign-in page.
    await page.reload();
    await page.getByRole('button', { name: '进入我的空间' }).waitFor();
    await context.close();
  });

  it("wipes the previous account's local data when another account signs in", async () => {
    const first = await createVerifiedAccount(service, uniqueUser('first'));
    const second = await createVerifiedAccount(service, uniqueUser('second'));
    const context = await newContext();
    const page = await context.newPage();

    await page.goto(service.origin);
    await holdOfflineCacheRefresh(page);
    await signInInPage(page, first);
    const firstId = await localAccountId(page);
    await seedLocalData(page, firstId);

    // The first login ends without a sign-out (for example it expired).
    await context.clearCookies();
    await page.reload();
    await page.getByRole('button', { name: '进入我的空间' }).waitFor();
    // Signed out by the service: the last account's data stays on the device…
    expect(await localRows(page, firstId)).toEqual({ notes: 1, drafts: 1, todoCommands: 1, lastKnownUser: firstId });

    // …until another account signs in.
    await signInInPage(page, second);
    const secondId = await localAccountId(page);
    expect(secondId).not.toBe(firstId);
    expect(await localRows(page, firstId)).toEqual({ notes: 0, drafts: 0, todoCommands: 0, lastKnownUser: secondId });
    await context.close();
  });

  it('shows the error screen without a service or a local copy, and "重试" reads again', async () => {
    const context = await newContext();
    const page = await context.newPage();
    await serveClientFromDist(context);
    await stopService();
    await page.goto(service.origin);
    await page.getByRole('heading', { name: '暂时无法连接' }).waitFor({ timeout: 15_000 });
    await screenshot(page, 'error-screen');
    await startServiceAgain();
    await page.getByRole('button', { name: '重试' }).click();
    await page.getByRole('button', { name: '进入我的空间' }).waitFor({ timeout: 15_000 });
    await context.close();
  });
});
