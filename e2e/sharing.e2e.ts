// Sharing against the real note service, with two accounts and a signed-out
// visitor: a public link opened without a login (image included) and
// revoked; a snapshot and a live grant read by the recipient, one copied
// into a note of their own, and only the live one following the source.
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { apiLogin, createVerifiedAccount, uniqueUser, type TestUser } from './support/account';
import { api, createNote, openFromRecent, openMain, recentDayNotes, useSessionCookie, type Note } from './support/app';
import { artifactsDir, launchBrowser, newContext, screenshot } from './support/browser';
import { startService, type RunningService } from './support/service';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
const NARROW = { width: 390, height: 844 };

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

async function signedIn(user: TestUser, viewport?: { width: number; height: number }) {
  const cookie = await apiLogin(service, user);
  const context = await newContext(browser, viewport);
  await useSessionCookie(context, service, cookie);
  const page = await context.newPage();
  page.on('pageerror', (error) => console.error('page error:', error));
  await openMain(page, service);
  return { context, page, cookie };
}

async function upload(cookie: string, type: string, body: Buffer, name?: string): Promise<string> {
  const headers: Record<string, string> = { 'Content-Type': type, Cookie: cookie };
  if (name) headers['X-File-Name'] = encodeURIComponent(name);
  const res = await fetch(`${service.origin}/api/attachments/staging/${crypto.randomUUID()}`, {
    method: 'PUT',
    headers,
    body: new Uint8Array(body),
  });
  if (!res.ok) throw new Error(`upload: ${res.status}`);
  return ((await res.json()) as { id: string }).id;
}

async function openShareDialog(page: Page, title: string) {
  await openFromRecent(page, title);
  await page.getByRole('button', { name: '分享', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: '分享笔记' });
  await dialog.waitFor();
  await dialog.getByText('正在读取分享状态…').waitFor({ state: 'detached' });
  return dialog;
}

async function openInbox(page: Page, user: TestUser) {
  await page.getByRole('button', { name: `账户设置：${user.username}` }).click();
  await page.getByRole('button', { name: '共享给我的笔记' }).click();
  const dialog = page.getByRole('dialog');
  await dialog.getByRole('button', { name: '关闭共享收件箱' }).waitFor();
  return dialog;
}

describe('sharing', () => {
  let alice: TestUser;
  let bob: TestUser;
  let aliceCookie: string;
  let alicePage: Page;
  let aliceContext: BrowserContext;
  let note: Note;

  beforeAll(async () => {
    alice = await createVerifiedAccount(service, uniqueUser('alice'));
    bob = await createVerifiedAccount(service, uniqueUser('bob'));
    ({ context: aliceContext, page: alicePage, cookie: aliceCookie } = await signedIn(alice));
    const image = await upload(aliceCookie, 'image/png', PNG);
    const file = await upload(aliceCookie, 'text/plain', Buffer.from('行程清单'), '行程.txt');
    note = await createNote(
      service,
      aliceCookie,
      '共享的旅行笔记',
      `第一天去了海边。\n\n![海边](/api/attachments/${image})\n\n[行程.txt](/api/attachments/${file})`,
    );
  });

  afterAll(async () => {
    await aliceContext?.close();
  });

  it('opens a public link signed out, with its image, until the link is revoked', async () => {
    await alicePage.reload();
    await alicePage.getByRole('navigation', { name: '笔记视图' }).waitFor();
    const dialog = await openShareDialog(alicePage, note.title);
    await dialog.getByRole('button', { name: '生成分享链接' }).click();
    const field = dialog.getByRole('textbox', { name: '只读分享链接' });
    await field.waitFor();
    const link = await field.inputValue();
    expect(link).toMatch(new RegExp(`^${service.origin}/#share/[A-Za-z0-9_-]{43}$`));
    await screenshot(alicePage, 'sharing/share-dialog-1280');

    for (const viewport of [undefined, NARROW]) {
      const visitor = await newContext(browser, viewport);
      const page = await visitor.newPage();
      await page.goto(link);
      await page.getByRole('heading', { name: '共享的旅行笔记' }).waitFor();
      await page.getByText('第一天去了海边。').waitFor();
      const image = page.locator('img[alt="海边"]');
      await image.waitFor();
      expect(await image.getAttribute('src')).toMatch(/^blob:/);
      await page.waitForFunction(() => (document.querySelector('img[alt="海边"]') as HTMLImageElement)?.naturalWidth > 0);
      expect(await page.title()).toBe('共享的旅行笔记 · Mellora分享');
      await screenshot(page, `sharing/public-page-${viewport ? 390 : 1280}`);
      await visitor.close();
    }

    await dialog.getByRole('button', { name: '撤销链接' }).click();
    await dialog.getByText('分享链接已撤销。').waitFor();
    const visitor = await newContext(browser);
    const page = await visitor.newPage();
    await page.goto(link);
    await page.getByText('分享链接不存在、已撤销或笔记不可用。').waitFor();
    await visitor.close();
    await dialog.getByRole('button', { name: '关闭分享设置' }).click();
  });

  it('lets the recipient read a snapshot and a live grant, copy one, and see only the live one follow', async () => {
    await alicePage.reload();
    await alicePage.getByRole('navigation', { name: '笔记视图' }).waitFor();
    const dialog = await openShareDialog(alicePage, note.title);
    const email = dialog.getByRole('textbox', { name: '收件人账户邮箱' });
    await email.fill(`  ${bob.email.toUpperCase()} `);
    await dialog.getByRole('button', { name: '创建账号授权' }).click();
    await dialog.getByText('请求已记录', { exact: true }).waitFor();
    await email.fill(bob.email);
    await dialog.getByRole('combobox', { name: '授权模式' }).selectOption('live');
    await dialog.getByRole('button', { name: '创建账号授权' }).click();
    await dialog.getByText('实时只读引用 · 请求已记录').waitFor();
    expect(await dialog.getByText(bob.email.toLowerCase(), { exact: true }).count()).toBe(2);
    await screenshot(alicePage, 'sharing/share-dialog-grants-1280');
    await dialog.getByRole('button', { name: '关闭分享设置' }).click();

    const { context, page, cookie: bobCookie } = await signedIn(bob);
    let inbox = await openInbox(page, bob);
    await inbox.getByText('来源实时只读').waitFor();
    await inbox.getByText('创建时冻结的快照').waitFor();
    await screenshot(page, 'sharing/inbox-1280');

    // The snapshot: read it and make it a note of bob's own.
    await inbox.getByRole('button', { name: /创建时冻结的快照/ }).click();
    await inbox.getByText('第一天去了海边。').waitFor();
    await inbox.locator('.ml-shared-content img[alt="海边"]').waitFor();
    await screenshot(page, 'sharing/inbox-detail-1280');
    // An attachment link downloads through the grant instead of navigating.
    const [download] = await Promise.all([page.waitForEvent('download'), inbox.getByRole('link', { name: '行程.txt' }).click()]);
    expect(download.suggestedFilename()).toBe('行程.txt');
    expect((await readFile((await download.path())!)).toString()).toBe('行程清单');
    await inbox.getByRole('button', { name: '生成独立可编辑副本' }).click();
    await inbox.getByText('已加入个人笔记。副本与分享来源相互独立。').waitFor();
    const own = await recentDayNotes(service, bobCookie);
    expect(own.map((n) => n.title)).toEqual(['共享的旅行笔记']);

    // The source changes: the live grant follows, the snapshot does not.
    await api(service, aliceCookie, 'PATCH', `/api/notes/${note.id}`, { expected_rev: note.rev, body_md: '后来又去了山里。' });
    await inbox.getByRole('button', { name: '返回收件箱' }).click();
    await inbox.getByRole('button', { name: /来源实时只读/ }).click();
    await inbox.getByText('后来又去了山里。').waitFor();
    await inbox.getByRole('button', { name: '返回收件箱' }).click();
    await inbox.getByRole('button', { name: /创建时冻结的快照/ }).click();
    await inbox.getByText('第一天去了海边。').waitFor();
    expect(await inbox.getByText('后来又去了山里。').count()).toBe(0);
    await inbox.getByRole('button', { name: '关闭共享收件箱' }).click();
    await context.close();

    const narrow = await signedIn(bob, NARROW);
    inbox = await openInbox(narrow.page, bob);
    await inbox.getByText('来源实时只读').waitFor();
    await screenshot(narrow.page, 'sharing/inbox-390');
    await narrow.context.close();

    const narrowAlice = await signedIn(alice, NARROW);
    await openShareDialog(narrowAlice.page, note.title);
    await screenshot(narrowAlice.page, 'sharing/share-dialog-390');
    await narrowAlice.context.close();
  });
});
