// The browser build's side of the host export test: signs in with the given
// account, opens the note in headless Chromium (the client the service serves
// from dist/) and exports it in each format into OUT_DIR.
// Usage: node browser_export.mjs ORIGIN EMAIL PASSWORD TITLE OUT_DIR LABEL...
import { copyFile } from 'node:fs/promises';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [origin, email, password, title, outDir, ...labels] = process.argv.slice(2);
const res = await fetch(`${origin}/api/auth/login`, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ email, password, device_label: 'browser export', client_platform: 'web' }),
});
if (!res.ok) throw new Error(`login: ${res.status} ${await res.text()}`);
const cookies = res.headers.getSetCookie().map((c) => {
  const [pair] = c.split(';');
  const at = pair.indexOf('=');
  return { name: pair.slice(0, at), value: pair.slice(at + 1), url: origin };
});

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'],
});
try {
  // The desktop window's size, so both clients lay the page out alike.
  const context = await browser.newContext({ viewport: { width: 920, height: 720 }, locale: 'zh-CN', timezoneId: 'Asia/Shanghai' });
  await context.addCookies(cookies);
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await page.getByRole('button', { name: '最近修改' }).first().click();
  await page.getByRole('button', { name: title }).first().click();
  await page.getByLabel('笔记标题').and(page.locator(`[value="${title}"]`)).waitFor();
  const menu = page.getByRole('menu', { name: '导出格式' });
  for (const label of labels) {
    if (!(await menu.isVisible())) await page.getByRole('button', { name: '导出', exact: true }).click();
    const [download] = await Promise.all([
      page.waitForEvent('download', { timeout: 60_000 }),
      menu.getByRole('menuitem', { name: label }).click(),
    ]);
    const file = await download.path();
    if (!file) throw new Error(`${label}: ${await download.failure()}`);
    await copyFile(file, path.join(outDir, download.suggestedFilename()));
    await menu.waitFor({ state: 'hidden' });
  }
} finally {
  await browser.close();
}
