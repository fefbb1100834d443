import { mkdir, mkdtemp } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';

export const chromiumPath = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';
export const artifactsDir = path.resolve(import.meta.dirname, '../../test-artifacts');

// Debian's Chromium, headless, with every background connection off: this
// machine has no network beyond the package registries.
export const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-dev-shm-usage',
];

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({ executablePath: chromiumPath, headless: true, args: chromiumArgs });
}

/**
 * A browser with a persistent profile directory, for tests that close the
 * browser and expect IndexedDB and cookies to survive.
 */
export async function launchPersistent(
  userDataDir?: string,
  viewport = { width: 1280, height: 800 },
): Promise<{ context: BrowserContext; userDataDir: string }> {
  const dir = userDataDir ?? (await mkdtemp(path.join(tmpdir(), 'mellora-profile-')));
  const context = await chromium.launchPersistentContext(dir, {
    executablePath: chromiumPath,
    headless: true,
    args: chromiumArgs,
    viewport,
    locale: 'zh-CN',
    timezoneId: 'Asia/Shanghai',
  });
  return { context, userDataDir: dir };
}

export async function newContext(
  browser: Browser,
  viewport = { width: 1280, height: 800 },
): Promise<BrowserContext> {
  return browser.newContext({ viewport, locale: 'zh-CN', timezoneId: 'Asia/Shanghai' });
}

/** Saves a full-page screenshot under test-artifacts/ and returns its path. */
export async function screenshot(page: Page, name: string): Promise<string> {
  await mkdir(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name}.png`);
  // Finished transitions: the picture shows where the page settles.
  await page.screenshot({ path: file, fullPage: true, animations: 'disabled' });
  return file;
}
