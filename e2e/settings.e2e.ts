// The account settings dialog against the real service: preferences kept
// across a reload and applied in the editor, another signed-in device
// revoked, the password changed (other devices signed out), and pictures of
// every page at the wide and the narrow size.

import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { apiLogin, createVerifiedAccount, uniqueUser, type TestUser } from './support/account';
import { artifactsDir, launchBrowser, newContext } from './support/browser';
import * as app from './support/app';
import { startService, type RunningService } from './support/service';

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

interface Me {
  editor_preferences: Record<string, any>;
  session_preferences: Record<string, number>;
}

async function signedInPage(cookie: string, viewport = WIDE): Promise<{ context: BrowserContext; page: Page }> {
  const context = await newContext(browser, viewport);
  await app.useSessionCookie(context, service, cookie);
  const page = await context.newPage();
  page.on('pageerror', (error) => console.error('page error:', error));
  await app.openMain(page, service);
  return { context, page };
}

const dialog = (page: Page) => page.getByRole('dialog', { name: /.+/ }).filter({ has: page.getByRole('button', { name: '关闭账户设置' }) });
const menuButton = (page: Page, name: string) => dialog(page).getByRole('button', { name, exact: true });

async function openSettings(page: Page, ...path: string[]): Promise<void> {
  await page.getByRole('button', { name: /^账户设置：/ }).click();
  await menuButton(page, '关闭账户设置').waitFor();
  for (const name of path) await menuButton(page, name).click();
}

async function closeSettings(page: Page): Promise<void> {
  await menuButton(page, '关闭账户设置').click();
  await expect.poll(() => dialog(page).count()).toBe(0);
}

async function shot(page: Page, name: string): Promise<void> {
  const dir = path.join(artifactsDir, 'settings');
  await mkdir(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, `${name}.png`), animations: 'disabled' });
}

describe('account settings', () => {
  let user: TestUser;
  let cookie: string;

  beforeAll(async () => {
    user = await createVerifiedAccount(service, uniqueUser('settings'));
    cookie = await apiLogin(service, user);
  });

  it('keeps each preference after a reload and applies it in the editor', async () => {
    const { context, page } = await signedInPage(cookie);
    try {
      await openSettings(page, '笔记查看和编辑');
      const byNoteDate = menuButton(page, '按笔记日期查看');
      expect(await byNoteDate.getAttribute('aria-pressed')).toBe('false');
      await byNoteDate.click();
      await expect.poll(() => byNoteDate.getAttribute('aria-pressed')).toBe('true');

      await menuButton(page, '版本管理').click();
      const history = menuButton(page, '记录笔记历史版本');
      expect(await history.getAttribute('aria-pressed')).toBe('true');
      await history.click();
      await expect.poll(() => history.getAttribute('aria-pressed')).toBe('false');
      await menuButton(page, '笔记查看和编辑').click();

      await menuButton(page, '自动保存设置').click();
      const interval = dialog(page).getByLabel('自动保存间隔（秒）');
      await interval.fill('3');
      expect(await menuButton(page, '保存自动保存设置').isDisabled()).toBe(true);
      await interval.fill('45');
      await menuButton(page, '保存自动保存设置').click();
      await expect.poll(() => dialog(page).getByText('自动保存设置已保存到此账户。').count()).toBe(1);
      await menuButton(page, '笔记查看和编辑').click();

      await menuButton(page, '编辑器默认样式').click();
      await dialog(page).getByLabel('正文默认字号').selectOption('28');
      await dialog(page).getByLabel('正文默认颜色').selectOption({ label: '红色' });
      await dialog(page).getByLabel('二级标题默认段后距').fill('12.5');
      await dialog(page).getByRole('checkbox', { name: '一级标题前序号' }).check();
      await dialog(page).getByLabel('默认折叠级别').selectOption('2');
      await menuButton(page, '保存编辑器默认值').click();
      await expect.poll(() => dialog(page).getByText('编辑器默认样式已保存到此账户。').count()).toBe(1);
      await closeSettings(page);

      const me = await app.api<Me>(service, cookie, 'GET', '/api/auth/me');
      expect(me.editor_preferences).toMatchObject({
        todo_date_mode: 'note_date',
        record_note_history: false,
        auto_save_interval_seconds: 45,
        heading_collapse_level: 2,
        body: { font_size: 28, color: '#c00000' },
        h2: { paragraph_spacing_after: 12.5 },
        heading_numbering: { h1: { enabled: true } },
      });

      await page.reload();
      await page.getByRole('navigation', { name: '笔记视图' }).waitFor();
      await openSettings(page, '笔记查看和编辑');
      expect(await menuButton(page, '按笔记日期查看').getAttribute('aria-pressed')).toBe('true');
      await menuButton(page, '版本管理').click();
      expect(await menuButton(page, '记录笔记历史版本').getAttribute('aria-pressed')).toBe('false');
      await menuButton(page, '笔记查看和编辑').click();
      await menuButton(page, '自动保存设置').click();
      expect(await dialog(page).getByLabel('自动保存间隔（秒）').inputValue()).toBe('45');
      await menuButton(page, '笔记查看和编辑').click();
      await menuButton(page, '编辑器默认样式').click();
      expect(await dialog(page).getByLabel('正文默认字号').inputValue()).toBe('28');
      expect(await dialog(page).getByLabel('二级标题默认段后距').inputValue()).toBe('12.5');
      expect(await dialog(page).getByLabel('默认折叠级别').inputValue()).toBe('2');
      await closeSettings(page);

      // A new note is written in the new body style, with the new autosave period.
      await page.getByRole('button', { name: '最近修改' }).click();
      await page.getByRole('button', { name: '新建笔记' }).first().click();
      const editor = page.getByLabel('Markdown 正文');
      await editor.click();
      await page.keyboard.type('新样式的正文');
      // Typed text carries the body style in its text-style span.
      const typed = editor.getByText('新样式的正文');
      await expect.poll(() => typed.evaluate((e) => getComputedStyle(e).fontSize)).toBe('28px');
      expect(await typed.evaluate((e) => getComputedStyle(e).color)).toBe('rgb(192, 0, 0)');
      expect(await page.getByText('每 45 秒自动保存').count()).toBe(1);
    } finally {
      await context.close();
    }
  });

  it('revokes another signed-in device, which then has to sign in again', async () => {
    const other = await createVerifiedAccount(service, uniqueUser('devices'));
    const mine = await apiLogin(service, other);
    const desktop = await apiLogin(service, other, 'desktop_app');
    const second = await signedInPage(desktop);
    const { context, page } = await signedInPage(mine);
    try {
      await openSettings(page, '账户设置', '已登录设备');
      const rows = dialog(page).getByRole('listitem');
      await expect.poll(() => rows.count()).toBe(2);
      const current = rows.filter({ hasText: '当前设备 · ' });
      expect(await current.getByRole('button', { name: '撤销' }).count()).toBe(0);
      const desktopRow = rows.filter({ hasText: '电脑桌面应用 · 登录于 ' });
      await desktopRow.getByRole('button', { name: '撤销' }).click();
      await expect.poll(() => rows.count()).toBe(1);
      expect(await rows.first().innerText()).toContain('当前设备');

      await second.page.reload();
      await second.page.getByRole('button', { name: '进入我的空间' }).waitFor();
      expect((await fetch(`${service.origin}/api/auth/me`, { headers: { Cookie: desktop } })).status).toBe(401);
    } finally {
      await context.close();
      await second.context.close();
    }
  });

  it('changes the password and signs the other device out', async () => {
    const other = await createVerifiedAccount(service, uniqueUser('password'));
    const first = await signedInPage(await apiLogin(service, other));
    const second = await signedInPage(await apiLogin(service, other));
    const page = first.page;
    try {
      await openSettings(page, '账户设置', '修改密码');
      const newPassword = 'a much longer passphrase';
      await dialog(page).getByLabel('当前密码').fill(other.password);
      await dialog(page).getByLabel('新密码（至少 12 个字符）').fill(newPassword);
      await dialog(page).getByLabel('确认新密码').fill(`${newPassword}!`);
      await menuButton(page, '更新密码').click();
      await expect.poll(() => dialog(page).getByText('两次输入的新密码不一致。').count()).toBe(1);
      await dialog(page).getByLabel('确认新密码').fill(newPassword);
      await menuButton(page, '更新密码').click();
      await expect.poll(() => dialog(page).getByText('密码已更新，其他设备需要重新登录。').count()).toBe(1);
      expect(await dialog(page).getByLabel('当前密码').inputValue()).toBe('');

      await second.page.reload();
      await second.page.getByRole('button', { name: '进入我的空间' }).waitFor();
      await apiLogin(service, { ...other, password: newPassword });
    } finally {
      await first.context.close();
      await second.context.close();
    }
  });

  it.each([
    ['1280x800', WIDE],
    ['390x844', NARROW],
  ])('pictures of every page at %s', async (size, viewport) => {
    const { context, page } = await signedInPage(cookie, viewport);
    try {
      const pages: [string, string[]][] = [
        ['main', []],
        ['account', ['账户设置']],
        ['password', ['账户设置', '修改密码']],
        ['lifetime', ['账户设置', '登录有效期']],
        ['devices', ['账户设置', '已登录设备']],
        ['notes', ['笔记查看和编辑']],
        ['versions', ['笔记查看和编辑', '版本管理']],
        ['autosave', ['笔记查看和编辑', '自动保存设置']],
        ['style', ['笔记查看和编辑', '编辑器默认样式']],
        ['about', ['关于Mellora']],
        ['registration', ['关于Mellora', '备案信息']],
      ];
      for (const [name, steps] of pages) {
        await openSettings(page, ...steps);
        if (name === 'devices') await dialog(page).getByRole('listitem').first().waitFor();
        await shot(page, `${name}-${size}`);
        await closeSettings(page);
      }
    } finally {
      await context.close();
    }
  });
});
