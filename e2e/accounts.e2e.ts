// The sign-in page's field rules and the mail-link pages against the real
// note service: verification links, the forgotten-password mail and the reset.

import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchBrowser, newContext, screenshot } from './support/browser';
import { startService, type RunningService } from './support/service';
import { createVerifiedAccount, uniqueUser } from './support/account';

let service: RunningService;
let browser: Browser;

beforeAll(async () => {
  service = await startService({ staticDir: path.resolve(import.meta.dirname, '../dist') });
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

async function openPage(hash = ''): Promise<{ page: Page; apiCalls: string[]; close(): Promise<void> }> {
  const context = await newContext(browser);
  const page = await context.newPage();
  const apiCalls: string[] = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith('/api/')) apiCalls.push(`${request.method()} ${url.pathname}`);
  });
  await page.goto(`${service.origin}/${hash}`);
  return { page, apiCalls, close: () => context.close() };
}

describe('sign-in page and mail links', () => {
  it('refuses an 11-character registration password before any request', async () => {
    const { page, apiCalls, close } = await openPage();
    await page.getByRole('button', { name: '立即注册' }).click();
    await page.getByLabel('用户名', { exact: true }).fill('小林');
    await page.getByLabel('邮箱', { exact: true }).fill('short@example.test');
    await page.getByLabel('密码', { exact: true }).fill('a'.repeat(11));
    await page.getByLabel('确认密码', { exact: true }).fill('a'.repeat(11));
    await page.getByRole('button', { name: '创建账户' }).click();
    await page.waitForTimeout(300);
    expect(apiCalls).not.toContain('POST /api/auth/register');
    expect(await page.getByLabel('密码', { exact: true }).evaluate((input: HTMLInputElement) => input.validity.tooShort)).toBe(true);
    await close();
  });

  it('does not open the verification page for a 31-character token', async () => {
    const { page, apiCalls, close } = await openPage(`#verify-email/${'a'.repeat(31)}`);
    await page.getByRole('button', { name: '进入我的空间' }).waitFor();
    expect(apiCalls).not.toContain('POST /api/auth/verify-email');
    await close();
  });

  it('shows the refusal, the resend form and the hint for a used verification link', async () => {
    const user = await createVerifiedAccount(service, uniqueUser('used'));
    const link = await service.mailLink('verify-email', user.email);
    const { page, close } = await openPage(link.slice(link.indexOf('#')));
    await page.getByRole('heading', { name: /^验证\s*邮箱。$/ }).waitFor();
    const error = page.getByRole('alert');
    await error.waitFor({ timeout: 15_000 });
    expect((await error.textContent())?.trim()).not.toBe('');
    await page.getByLabel('重新发送验证邮件').waitFor();
    await page.getByText('你也可以返回登录页，或重新注册后再次尝试。').waitFor();
    await screenshot(page, 'verify-email-invalid');

    const resend = page.getByRole('button', { name: '重新发送验证邮件' });
    expect(await resend.isDisabled()).toBe(true);
    await page.getByLabel('重新发送验证邮件').fill(user.email);
    await resend.click();
    await page.getByRole('status').waitFor();
    await close();
  });

  it('resets a forgotten password through the mailed link', async () => {
    const user = await createVerifiedAccount(service, uniqueUser('reset'));
    const { page, close } = await openPage();

    await page.getByRole('button', { name: '忘记密码？' }).click();
    await page.getByText('输入账户邮箱，我们将发送重置链接。').waitFor();
    await page.getByLabel('邮箱', { exact: true }).fill(`  ${user.email} `);
    await page.getByRole('button', { name: '发送重置邮件' }).click();
    await page.getByRole('status').waitFor();

    const link = await service.mailLink('reset-password', user.email);
    await page.goto(link);
    await page.getByRole('heading', { name: /^重置\s*密码。$/ }).waitFor();
    await screenshot(page, 'reset-password');
    const setButton = page.getByRole('button', { name: '设置新密码' });
    expect(await setButton.isDisabled()).toBe(true);

    await page.getByLabel('新密码', { exact: true }).fill('a brand new secret');
    await page.getByLabel('确认密码', { exact: true }).fill('a brand new secret!');
    await setButton.click();
    expect((await page.getByRole('alert').textContent())?.trim()).toBe('两次输入的密码不一致。');

    await page.getByLabel('确认密码', { exact: true }).fill('a brand new secret');
    expect(await page.getByRole('alert').count()).toBe(0);
    await setButton.click();
    await page.getByText('密码已重置，请使用新密码登录。').waitFor({ timeout: 15_000 });
    await page.getByRole('button', { name: '去登录' }).click();
    await page.getByRole('button', { name: '进入我的空间' }).waitFor();
    expect(new URL(page.url()).hash).toBe('');

    // The old password no longer works; the new one does.
    await page.getByLabel('邮箱', { exact: true }).fill(user.email);
    await page.getByLabel('密码', { exact: true }).fill(user.password);
    await page.getByRole('button', { name: '进入我的空间' }).click();
    await page.getByRole('alert').waitFor();
    await page.getByLabel('密码', { exact: true }).fill('a brand new secret');
    await page.getByRole('button', { name: '进入我的空间' }).click();
    await page.getByText(user.username, { exact: true }).waitFor({ timeout: 15_000 });
    await close();
  });
});
