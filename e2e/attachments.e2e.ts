// Attachments on the note page against the real note service: files chosen with
// "插入附件" and an image pasted into the body are uploaded, survive a reload,
// open in the preview (PDF, DOCX) and download byte for byte; an HTML file is
// only ever downloaded.
import { readFile } from 'node:fs/promises';
import type { Browser, BrowserContext, Download, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { makeDocx, paragraph } from '../client/content/attachments/testing/docxFixtures';
import { makePdf } from '../client/content/attachments/testing/pdfFixtures';
import { apiLogin, createVerifiedAccount, uniqueUser, type TestUser } from './support/account';
import { launchBrowser, newContext, screenshot } from './support/browser';
import { startService, type RunningService } from './support/service';

const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
  'base64',
);
// The Chinese line is set in a font the file does not embed.
const PDF = Buffer.from(makePdf({ latin: 'Mellora attachment preview', chinese: '季度报告' }));
const DOCX = Buffer.from(makeDocx({ body: paragraph('季度报告正文') + paragraph('第二段') }));
const HTML = Buffer.from('<!doctype html><title>x</title><script>document.title = "ran"; alert("ran")</script><p>页面</p>');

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

async function signedInPage(user: TestUser): Promise<{ context: BrowserContext; page: Page; cookie: string }> {
  const cookie = await apiLogin(service, user);
  const context = await newContext(browser);
  await context.addCookies(
    cookie.split('; ').map((pair) => {
      const at = pair.indexOf('=');
      return { name: pair.slice(0, at), value: pair.slice(at + 1), url: service.origin };
    }),
  );
  const page = await context.newPage();
  page.on('pageerror', (error) => console.error('page error:', error));
  await page.goto(service.origin);
  await page.getByRole('navigation', { name: '笔记视图' }).waitFor();
  return { context, page, cookie };
}

async function downloadedBytes(download: Download): Promise<Buffer> {
  const file = await download.path();
  if (!file) throw new Error(`download failed: ${await download.failure()}`);
  return readFile(file);
}

describe('attachments on the note page', () => {
  let user: TestUser;
  let page: Page;
  let context: BrowserContext;
  let cookie: string;
  const dialogs: string[] = [];
  const consoleLines: string[] = [];

  beforeAll(async () => {
    user = await createVerifiedAccount(service, uniqueUser('attach'));
    ({ context, page, cookie } = await signedInPage(user));
    page.on('console', (message) => consoleLines.push(message.text()));
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
  });

  afterAll(async () => {
    await context?.close();
  });

  const link = (name: string) => page.getByRole('textbox', { name: 'Markdown 正文' }).locator('a', { hasText: name });

  it('uploads chosen files and a pasted image with the save', async () => {
    await page.getByRole('button', { name: '最近修改' }).click();
    await page.getByRole('button', { name: '写一篇笔记' }).first().click();
    await page.getByLabel('笔记标题').fill('附件测试');
    const body = page.getByLabel('Markdown 正文');
    await body.click();
    await page.keyboard.type('附件如下：');

    const chooser = page.waitForEvent('filechooser');
    await page.getByRole('button', { name: '插入附件' }).first().click();
    await (await chooser).setFiles([
      { name: '季度报告.pdf', mimeType: 'application/pdf', buffer: PDF },
      { name: '会议纪要.docx', mimeType: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', buffer: DOCX },
      { name: 'page.html', mimeType: 'text/html', buffer: HTML },
    ]);
    await expect.poll(() => link('page.html').count(), { timeout: 15_000 }).toBe(1);
    expect(await link('季度报告.pdf').count()).toBe(1);
    expect(await link('会议纪要.docx').count()).toBe(1);

    // Paste an image into the body.
    await body.click();
    await page.keyboard.press('End');
    await body.evaluate((element, base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], 'shot.png', { type: 'image/png' }));
      element.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, PNG.toString('base64'));
    await expect.poll(() => body.locator('img[alt="粘贴的图片"]').count()).toBe(1);
    expect(await body.locator('img').getAttribute('src')).toMatch(/^data:image\/png;base64,/);

    await page.getByRole('button', { name: '保存', exact: true }).click();
    await expect.poll(() => page.getByText('版本 1').count(), { timeout: 15_000 }).toBe(1);
    await screenshot(page, 'attachments-note');
  });

  it('keeps every attachment on the service, the pasted image included', async () => {
    const recent = await fetch(`${service.origin}/api/notes/recent?limit=5`, { headers: { Cookie: cookie } }).then((r) => r.json());
    const items: { id: string; title: string }[] = Array.isArray(recent) ? recent : recent.items;
    const summary = items.find((item) => item.title === '附件测试')!;
    const note = await fetch(`${service.origin}/api/notes/${summary.id}`, { headers: { Cookie: cookie } }).then((r) => r.json());
    const body: string = note.body_md;
    expect(body).not.toContain('data:');
    const image = /!\[粘贴的图片\]\((\/api\/attachments\/[0-9a-f-]{36})\)/.exec(body);
    expect(image).not.toBeNull();
    const served = await fetch(`${service.origin}${image![1]}`, { headers: { Cookie: cookie } });
    expect(served.headers.get('content-type')).toBe('image/png');
    expect(Buffer.from(await served.arrayBuffer()).equals(PNG)).toBe(true);
    for (const name of ['季度报告.pdf', '会议纪要.docx', 'page.html']) {
      expect(body).toMatch(new RegExp(`\\[${name.replace('.', '\\.')}\\]\\(/api/attachments/[0-9a-f-]{36}\\)`));
    }
    // The page shows the image from the service now.
    await expect
      .poll(() => page.getByLabel('Markdown 正文').locator('img').getAttribute('src'))
      .toMatch(/\/api\/attachments\/[0-9a-f-]{36}$/);
  });

  it('previews the PDF and the DOCX after a reload', async () => {
    await page.reload();
    await page.getByRole('navigation', { name: '笔记视图' }).waitFor();
    await page.getByRole('button', { name: '最近修改' }).click();
    await page.getByRole('region', { name: '最近修改' }).getByRole('button', { name: /附件测试/ }).click();
    await link('季度报告.pdf').waitFor();

    const dataFiles: Array<{ file: string; status: number }> = [];
    page.on('response', (response) => {
      const file = /\/assets\/([^/?]+\.bcmap)$/.exec(new URL(response.url()).pathname)?.[1];
      if (file) dataFiles.push({ file, status: response.status() });
    });
    await link('季度报告.pdf').dblclick();
    const pdfDialog = page.getByRole('dialog', { name: '附件预览：季度报告.pdf' });
    await pdfDialog.waitFor();
    await expect.poll(() => pdfDialog.getByText('正在加载附件预览…').count(), { timeout: 20_000 }).toBe(0);
    expect(await pdfDialog.locator('canvas').count()).toBe(1);
    const drawn = await pdfDialog.locator('canvas').evaluate((canvas: HTMLCanvasElement) => {
      const pixels = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data;
      let dark = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i] < 128 && pixels[i + 3] > 0) dark += 1;
      return { dark, width: canvas.width, shownWidth: canvas.getBoundingClientRect().width };
    });
    expect(drawn.dark).toBeGreaterThan(50); // the text was drawn
    expect(drawn.shownWidth).toBeGreaterThan(240);
    // The renderer ran in its bundled worker, not in the page's fallback.
    expect(consoleLines.filter((line) => /fake worker/i.test(line))).toEqual([]);
    // The Chinese line's character maps came from the application's own files.
    expect(dataFiles.map((d) => `${d.file.replace(/-[\w-]{8}\.bcmap$/, '')} ${d.status}`).sort()).toEqual([
      'Adobe-GB1-UCS2 200',
      'UniGB-UCS2-H 200',
    ]);
    expect(consoleLines.filter((line) => /CMap/.test(line))).toEqual([]);
    await screenshot(page, 'attachments-pdf-preview');

    const pdfDownload = page.waitForEvent('download');
    await pdfDialog.getByRole('button', { name: '下载附件' }).click();
    const pdfFile = await pdfDownload;
    expect(pdfFile.suggestedFilename()).toBe('季度报告.pdf');
    expect((await downloadedBytes(pdfFile)).equals(PDF)).toBe(true);
    await pdfDialog.getByRole('button', { name: '关闭预览' }).click();
    await expect.poll(() => pdfDialog.count()).toBe(0);

    await link('会议纪要.docx').dblclick();
    const docxDialog = page.getByRole('dialog', { name: '附件预览：会议纪要.docx' });
    await docxDialog.getByText('季度报告正文').waitFor({ timeout: 20_000 });
    await screenshot(page, 'attachments-docx-preview');
    await page.keyboard.press('Escape');
    await expect.poll(() => docxDialog.count()).toBe(0);
  });

  it('saves any attachment through the menu, byte for byte', async () => {
    await link('会议纪要.docx').click({ button: 'right' });
    const menu = page.getByRole('menu', { name: '附件操作' });
    const download = page.waitForEvent('download');
    await menu.getByRole('menuitem', { name: '另存为' }).click();
    const file = await download;
    expect(file.suggestedFilename()).toBe('会议纪要.docx');
    expect((await downloadedBytes(file)).equals(DOCX)).toBe(true);
    expect(await menu.count()).toBe(0);
  });

  it('downloads an HTML attachment and never renders it', async () => {
    const pagesBefore = context.pages().length;
    const download = page.waitForEvent('download');
    await link('page.html').dblclick();
    const file = await download;
    expect(file.suggestedFilename()).toBe('page.html');
    expect((await downloadedBytes(file)).equals(HTML)).toBe(true);
    expect(context.pages()).toHaveLength(pagesBefore);

    // Opened directly, the service answers it as a download too.
    const href = await link('page.html').getAttribute('href');
    const direct = await context.newPage();
    const directDownload = direct.waitForEvent('download');
    await direct.goto(`${service.origin}${href}`).catch(() => undefined); // navigation turns into a download
    expect((await downloadedBytes(await directDownload)).equals(HTML)).toBe(true);
    expect(await direct.title()).not.toBe('ran');
    await direct.close();
    expect(dialogs).toEqual([]);
  });
});
