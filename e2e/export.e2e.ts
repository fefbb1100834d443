// Note export in Chromium against the real note service: a note with a table
// (one merged cell), an in-site image and Chinese text is exported as PDF, Word
// and Markdown from the note page's menu, and the downloaded files are read back.
import { readFile } from 'node:fs/promises';
import type { Browser, BrowserContext, Download, Page } from 'playwright-core';
import { strFromU8, unzipSync } from 'fflate';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { exportCleanMarkdown } from '../client/content/body/plainText';
import { png } from '../client/content/export/testing/png';
import { apiLogin, createVerifiedAccount, uniqueUser } from './support/account';
import { createNote, openFromRecent, openMain, useSessionCookie } from './support/app';
import { launchBrowser, newContext, screenshot } from './support/browser';
import { startService, type RunningService } from './support/service';

let service: RunningService;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let body: string;
const fontRequests: string[] = [];

const TITLE = '季度/导出测试';

async function uploadImage(cookie: string): Promise<string> {
  const res = await fetch(`${service.origin}/api/attachments/staging/${crypto.randomUUID()}`, {
    method: 'PUT',
    headers: { 'Content-Type': 'image/png', Cookie: cookie },
    body: Buffer.from(png(1000, 400)),
  });
  if (!res.ok) throw new Error(`upload: ${res.status} ${await res.text()}`);
  return ((await res.json()) as { url: string }).url;
}

beforeAll(async () => {
  service = await startService();
  browser = await launchBrowser();
  const user = await createVerifiedAccount(service, uniqueUser('export'));
  const cookie = await apiLogin(service, user);
  const image = await uploadImage(cookie);
  body = [
    '# 第一章',
    '',
    '<span style="color: #c00000">今天写下季度总结</span>，一切顺利。',
    '',
    `![季度图表](${image})`,
    '',
    '<!-- tbl-geometry: {"cw":[null,null],"rh":[null,null],"m":[[0,0,1,2]]} -->',
    '',
    '| 合并表头 |     |',
    '| --- | --- |',
    '| 收入 | 支出 |',
    '',
    '1. 第一项',
    '2. 第二项',
  ].join('\n');
  await createNote(service, cookie, TITLE, body);
  context = await newContext(browser);
  await useSessionCookie(context, service, cookie);
  page = await context.newPage();
  page.on('pageerror', (error) => console.error('page error:', error));
  page.on('request', (request) => {
    if (request.url().includes('/export-fonts/')) fontRequests.push(request.url());
  });
  await openMain(page, service);
  await openFromRecent(page, TITLE);
});

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await service?.stop();
});

async function exportAs(label: string): Promise<{ name: string; bytes: Uint8Array }> {
  const menu = page.getByRole('menu', { name: '导出格式' });
  if (!(await menu.isVisible())) await page.getByRole('button', { name: '导出', exact: true }).click();
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 60_000 }) as Promise<Download>,
    menu.getByRole('menuitem', { name: label }).click(),
  ]);
  const file = await download.path();
  if (!file) throw new Error(`download failed: ${await download.failure()}`);
  // A saved export closes the menu.
  await expect.poll(() => menu.isVisible()).toBe(false);
  return { name: download.suggestedFilename(), bytes: new Uint8Array(await readFile(file)) };
}

describe('note export', () => {
  it('fetches no font before a PDF export', async () => {
    expect(fontRequests).toEqual([]);
  });

  it('exports Markdown as the export cleaning of the body', async () => {
    const { name, bytes } = await exportAs('Markdown（.md）');
    expect(name).toBe('导出测试.md');
    expect(new TextDecoder().decode(bytes)).toBe(exportCleanMarkdown(body));
  });

  it('exports Word with the numbering, the merged cell and the image', async () => {
    const { name, bytes } = await exportAs('Word（.docx）');
    expect(name).toBe('导出测试.docx');
    const parts = unzipSync(bytes);
    const document = strFromU8(parts['word/document.xml']);
    expect(strFromU8(parts['word/numbering.xml'])).toContain('<w:lvlText w:val="%1."/>');
    expect(document).toContain('<w:gridSpan w:val="2"/>');
    expect(document).toContain('今天写下季度总结');
    expect(document).toContain(`cx="${440 * 9525}" cy="${176 * 9525}"`);
    expect(Object.keys(parts).filter((part) => part.startsWith('word/media/'))).toHaveLength(1);
  });

  it('exports PDF with the Chinese text in an embedded NotoSansCJKsc subset', async () => {
    const { name, bytes } = await exportAs('PDF（内嵌中文字体）');
    expect(name).toBe('导出测试.pdf');
    expect(fontRequests).toHaveLength(1);
    const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
    const pdf = await pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false, verbosity: 0, useWorkerFetch: false }).promise;
    try {
      const content = await (await pdf.getPage(1)).getTextContent();
      const text = content.items.map((item) => ('str' in item ? item.str : '')).join('');
      expect(text).toContain(TITLE);
      expect(text).toContain('今天写下季度总结，一切顺利。');
      expect(text).toContain('收入');
    } finally {
      await pdf.destroy();
    }
    const raw = new TextDecoder('latin1').decode(bytes);
    expect(raw).toMatch(/\/BaseFont \/[A-Z]{6}\+NotoSansCJKsc-Regular/);
    expect(raw).toContain('/Subtype /Image');
    // The second PDF export reads the font from the cache store.
    await exportAs('PDF（内嵌中文字体）');
    expect(fontRequests).toHaveLength(1);
    expect(await page.evaluate(async () => (await (await caches.open('mellora-export-assets')).keys()).map((r) => new URL(r.url).pathname))).toEqual([
      '/export-fonts/Sans2.004/NotoSansCJKsc-Regular.otf',
    ]);
    await screenshot(page, 'export-menu');
  });
});
