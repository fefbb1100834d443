// The offline web app in Chromium against the real service: a browser that
// loaded the client once opens it again with the service stopped (at "/", at
// a deep path and after a reload, with the offline notes), never answers an
// /api address from its cache, and reloads an open page once onto a newly
// deployed release.

import { createHash } from 'node:crypto';
import { cp, mkdtemp, readFile, rename, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { apiLogin, createVerifiedAccount, uniqueUser } from './support/account';
import { launchPersistent, screenshot } from './support/browser';
import * as app from './support/app';
import { startService, type RunningService } from './support/service';

let service: RunningService;
let site: string;
let context: BrowserContext;

beforeAll(async () => {
  // A copy of the built client, so that a test can deploy a new release into it.
  site = await mkdtemp(path.join(tmpdir(), 'mellora-site-'));
  await cp(path.resolve(import.meta.dirname, '../dist'), site, { recursive: true });
  service = await startService({ staticDir: site });
  ({ context } = await launchPersistent());
});

afterAll(async () => {
  await context?.close();
  await service?.stop();
});

async function controlled(page: Page): Promise<boolean> {
  return page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    return navigator.serviceWorker.controller !== null;
  });
}

async function showsClient(page: Page): Promise<void> {
  await page.getByRole('navigation', { name: '笔记视图' }).waitFor();
}

/** Puts a new release of index.html into the site, with the worker's list naming its new digest. */
async function deployNewRelease(): Promise<void> {
  const indexPath = path.join(site, 'index.html');
  const swPath = path.join(site, 'sw.js');
  const before = await readFile(indexPath, 'utf8');
  const oldDigest = createHash('md5').update(before).digest('hex');
  const after = before.replace('<head>', '<head>\n    <meta name="mellora-release" content="next" />');
  const newDigest = createHash('md5').update(after).digest('hex');
  const worker = await readFile(swPath, 'utf8');
  if (!worker.includes(oldDigest)) throw new Error('the worker does not list index.html by its MD5 digest');
  // Each file is replaced whole, as a deployment does: the browser's update
  // check must never read a half-written worker (an empty or cut script can
  // install as a worker that never takes control).
  await replaceFile(indexPath, after);
  await replaceFile(swPath, worker.replaceAll(oldDigest, newDigest));
}

async function replaceFile(file: string, text: string): Promise<void> {
  const next = `${file}.next`;
  await writeFile(next, text);
  await rename(next, file);
}

describe('offline web app', () => {
  it('opens the client with the service stopped after one online visit', async () => {
    const user = await createVerifiedAccount(service, uniqueUser('pwa'));
    const cookie = await apiLogin(service, user);
    await app.createNote(service, cookie, '离线也能读的笔记', '缓存里的正文');
    await app.useSessionCookie(context, service, cookie);
    const page = context.pages()[0] ?? (await context.newPage());
    await app.openMain(page, service);
    await expect.poll(() => controlled(page), { timeout: 30_000 }).toBe(true);
    const manifest = await page.evaluate(async () => (await fetch('/manifest.webmanifest')).json());
    expect(manifest).toMatchObject({ name: 'Mellora', start_url: '/', display: 'standalone', lang: 'zh-CN' });
    // The offline cache refresh has stored the note once the recent list shows it from the service.
    await page.getByRole('button', { name: '最近修改' }).click();
    await page.getByRole('region', { name: '最近修改' }).getByText('离线也能读的笔记').waitFor();
    await page.waitForTimeout(1500);

    await service.stop();
    for (const address of ['/', '/some/deep/path', '/?utm_source=mail&fbclid=abc']) {
      const fresh = await context.newPage();
      const response = await fresh.goto(`${service.origin}${address}`);
      expect(response?.fromServiceWorker(), address).toBe(true);
      await showsClient(fresh);
      if (address === '/some/deep/path') {
        await fresh.reload();
        await showsClient(fresh);
        await fresh.getByRole('button', { name: '最近修改' }).click();
        await expect
          .poll(() => fresh.getByRole('region', { name: '最近修改' }).getByText('离线也能读的笔记').count(), { timeout: 20_000 })
          .toBe(1);
        await screenshot(fresh, 'offline-web-app-deep-path');
      }
      await fresh.close();
    }

    // An /api address opened as a page goes to the (stopped) service, never to the cache.
    const apiPage = await context.newPage();
    const answer = await apiPage.goto(`${service.origin}/api/auth/me`).then(
      (response) => (response ? `status ${response.status()} from worker ${response.fromServiceWorker()}` : 'none'),
      () => 'refused',
    );
    expect(answer).toBe('refused');
    await apiPage.close();
    await service.start();
  });

  it('reloads an open page once when a new release is deployed', async () => {
    // Only this page is open, as after a fresh start of the browser.
    for (const open of context.pages()) await open.close();
    const page = await context.newPage();
    await page.goto(service.origin);
    await showsClient(page);
    await expect.poll(() => controlled(page), { timeout: 30_000 }).toBe(true);
    let loads = 0;
    page.on('load', () => (loads += 1));

    await deployNewRelease();
    // The page looks for a new release whenever it becomes visible again. It
    // may still be registering its worker when the first such event comes,
    // so the event is repeated until the new release shows.
    const newRelease = async () => {
      await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange'))).catch(() => {});
      return page.locator('meta[name="mellora-release"]').count();
    };
    await expect.poll(newRelease, { timeout: 60_000, interval: 1000 }).toBe(1);
    await showsClient(page);
    await page.waitForTimeout(3000);
    expect(loads).toBe(1);
    await page.close();
  });
});
