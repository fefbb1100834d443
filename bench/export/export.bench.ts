// Export timings in Chromium, from the click on a format in the export menu
// to the finished download, for a ten-page Chinese note with a table and two
// in-site images:
//   PDF cold  a fresh browser context: the client's export code and the font
//             come over the network
//   PDF warm  the same context again: the font comes from the cache store
//   Word      the same context
// next to the Markdown export of the same note (the floor: menu, download),
// all measured in this run.
import { readFile } from 'node:fs/promises';
import type { Browser, BrowserContext, Download, Page } from 'playwright-core';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { png } from '../../client/content/export/testing/png';
import { apiLogin, createVerifiedAccount, uniqueUser } from '../../e2e/support/account';
import { createNote, openFromRecent, openMain, useSessionCookie } from '../../e2e/support/app';
import { launchBrowser, newContext } from '../../e2e/support/browser';
import { startService, type RunningService } from '../../e2e/support/service';

const ROUNDS = Number(process.env.EXPORT_BENCH_ROUNDS ?? 5);
const COLD_ROUNDS = Number(process.env.EXPORT_BENCH_COLD_ROUNDS ?? 3);
const TITLE = '导出性能/十页中文笔记';

let service: RunningService;
let browser: Browser;
let cookie: string;

async function upload(width: number, height: number): Promise<string> {
  const res = await fetch(`${service.origin}/api/attachments/staging/${crypto.randomUUID()}`, {
    method: 'PUT',
    headers: { 'Content-Type': 'image/png', Cookie: cookie },
    body: Buffer.from(png(width, height)),
  });
  if (!res.ok) throw new Error(`upload: ${res.status} ${await res.text()}`);
  return ((await res.json()) as { url: string }).url;
}

// About ten A4 pages: 40 paragraphs of ~230 characters under five headings,
// a 12-row table with a merged header and two images.
function tenPageBody(images: string[]): string {
  const sentence = '今天上午的项目会议讨论了数据库迁移、季度预算与用户反馈，大家一致认为需要先完成性能测试再安排上线时间。';
  const parts: string[] = [];
  for (let p = 0; p < 40; p += 1) {
    if (p % 8 === 0) parts.push(`## 第${p / 8 + 1}部分 工作记录`);
    parts.push(sentence.repeat(4));
    if (p === 10) parts.push(`![图表一](${images[0]})`);
    if (p === 25) parts.push(`![图表二](${images[1]})`);
    if (p === 18) {
      parts.push('<!-- tbl-geometry: {"cw":[null,null,null],"rh":[],"m":[[0,0,1,3]]} -->');
      const rows = ['| 季度汇总 |  |  |', '| --- | --- | --- |'];
      for (let r = 0; r < 12; r += 1) rows.push(`| 项目${r + 1} | 收入 ${1000 + r * 37} 元 | 支出 ${800 + r * 29} 元 |`);
      parts.push(rows.join('\n'));
    }
  }
  return parts.join('\n\n');
}

async function openNote(context: BrowserContext): Promise<Page> {
  await useSessionCookie(context, service, cookie);
  const page = await context.newPage();
  await openMain(page, service);
  await openFromRecent(page, TITLE);
  return page;
}

async function exportAs(page: Page, label: string): Promise<{ ms: number; bytes: number }> {
  const menu = page.getByRole('menu', { name: '导出格式' });
  if (!(await menu.isVisible())) await page.getByRole('button', { name: '导出', exact: true }).click();
  const item = menu.getByRole('menuitem', { name: label });
  await item.waitFor();
  const started = performance.now();
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 120_000 }) as Promise<Download>,
    item.click(),
  ]);
  const file = await download.path();
  const ms = performance.now() - started;
  if (!file) throw new Error(`download failed: ${await download.failure()}`);
  await expect.poll(() => menu.isVisible()).toBe(false);
  return { ms, bytes: (await readFile(file)).length };
}

const median = (xs: number[]) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

beforeAll(async () => {
  service = await startService();
  browser = await launchBrowser();
  const user = await createVerifiedAccount(service, uniqueUser('exportbench'));
  cookie = await apiLogin(service, user);
  const images = [await upload(1200, 800), await upload(800, 1200)];
  await createNote(service, cookie, TITLE, tenPageBody(images));
});

afterAll(async () => {
  await browser?.close();
  await service?.stop();
});

it('times PDF (cold and warm), Word and Markdown export', async () => {
  const cold: number[] = [];
  let pdfBytes = 0;
  for (let i = 0; i < COLD_ROUNDS; i += 1) {
    const context = await newContext(browser);
    try {
      const page = await openNote(context);
      const r = await exportAs(page, 'PDF（内嵌中文字体）');
      cold.push(r.ms);
      pdfBytes = r.bytes;
    } finally {
      await context.close();
    }
  }
  const context = await newContext(browser);
  const warm: number[] = [];
  const word: number[] = [];
  const markdown: number[] = [];
  let wordBytes = 0;
  try {
    const page = await openNote(context);
    await exportAs(page, 'PDF（内嵌中文字体）'); // fills the cache store
    for (let i = 0; i < ROUNDS; i += 1) {
      warm.push((await exportAs(page, 'PDF（内嵌中文字体）')).ms);
      const w = await exportAs(page, 'Word（.docx）');
      word.push(w.ms);
      wordBytes = w.bytes;
      markdown.push((await exportAs(page, 'Markdown（.md）')).ms);
    }
  } finally {
    await context.close();
  }
  const base = median(markdown);
  const row = (name: string, xs: number[], goal?: number) => {
    const m = median(xs);
    const verdict = goal === undefined ? '' : `  (goal < ${goal} ms: ${m < goal ? 'ok' : 'OVER GOAL'})`;
    console.log(
      `  ${name.padEnd(26)} median ${m.toFixed(0).padStart(6)} ms  max ${Math.max(...xs).toFixed(0).padStart(6)} ms` +
        `  ÷ Markdown ${(m / base).toFixed(1).padStart(5)}x${verdict}`,
    );
  };
  console.log(`  note: ${TITLE}, PDF ${(pdfBytes / 1024).toFixed(0)} KiB, Word ${(wordBytes / 1024).toFixed(0)} KiB;` +
    ` ${COLD_ROUNDS} cold rounds, ${ROUNDS} warm rounds`);
  row('Markdown (baseline)', markdown);
  row('PDF warm (font cached)', warm, 1000);
  row('PDF cold (font fetched)', cold, 2500);
  row('Word', word);
});
