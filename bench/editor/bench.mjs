// Editor benchmark. Builds the editor test pages (production build), serves
// them on a loopback port and drives them in headless Chromium.
//
// Figures, each for the note editor view and for two baselines: a bare TipTap
// editor with StarterKit, and a bare ProseMirror view (no plugin, no React)
// over the body schema, showing the very same document:
//   load        from handing the body to the page until the next frame after it is shown
//   key→report  from the keydown of a typed character to the change report
//               (the view: new Markdown; the baseline: its onUpdate callback, which writes nothing)
//   key→frame   from that keydown to the next animation frame after it
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';

const repo = path.resolve(import.meta.dirname, '../..');
const pages = path.join(repo, 'e2e/pages/editor');
const LOADS = Number(process.env.EDITOR_BENCH_LOADS ?? 5);
const KEYS = Number(process.env.EDITOR_BENCH_KEYS ?? 60);

function body() {
  const parts = [];
  let paragraphs = 0;
  let tasks = 0;
  let tables = 0;
  let block = 0;
  while (paragraphs < 5000) {
    block += 1;
    if (block % 100 === 1) parts.push(`# 第 ${block} 段落组`);
    parts.push(`第 ${paragraphs + 1} 段：今天记录一些想法，some English words as well, and **bold** text.`);
    paragraphs += 1;
    if (paragraphs % 125 === 0 && tasks < 200) {
      const items = [];
      for (let i = 0; i < 5; i += 1) items.push(`- [${i % 2 ? 'x' : ' '}] 待办 ${tasks + i + 1} @due(2026-01-0${(i % 9) + 1})`);
      tasks += 5;
      parts.push(items.join('\n'));
    }
    if (paragraphs % 250 === 0 && tables < 20) {
      tables += 1;
      parts.push('| 列一 | 列二 | 列三 |\n| --- | --- | --- |\n| a | b | c |\n| 1 | 2 | 3 |\n| x | y | z |');
    }
  }
  return { markdown: parts.join('\n\n'), paragraphs, tasks, tables };
}

async function serve(dir) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css' };
  const server = createServer(async (req, res) => {
    const pathname = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
    const file = path.join(dir, pathname === '/' ? 'index.html' : pathname);
    if (!file.startsWith(dir)) return res.writeHead(403).end();
    try {
      const data = await readFile(file);
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
      res.end(data);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, url: `http://127.0.0.1:${server.address().port}/` };
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const pct = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(p * xs.length))];

// In-page helpers: keydown time, the next frame after it.
const INSTRUMENT = () => {
  window.__bench = { keyAt: 0, frameAt: 0 };
  window.addEventListener(
    'keydown',
    () => {
      window.__bench.keyAt = performance.now();
      requestAnimationFrame(() => setTimeout(() => (window.__bench.frameAt = performance.now()), 0));
    },
    true,
  );
};

async function measureKeys(page, reportAt, count) {
  const keyToReport = [];
  const keyToFrame = [];
  for (let i = 0; i < count; i += 1) {
    const before = await page.evaluate(reportAt);
    await page.keyboard.press(i % 10 === 9 ? 'Space' : 'KeyA');
    await page.waitForFunction(([fn, prev]) => new Function(`return (${fn})()`)() > prev && window.__bench.frameAt > window.__bench.keyAt, [reportAt.toString(), before], { timeout: 120000 });
    const { keyAt, frameAt, at } = await page.evaluate((fn) => ({ ...window.__bench, at: new Function(`return (${fn})()`)() }), reportAt.toString());
    keyToReport.push(at - keyAt);
    keyToFrame.push(frameAt - keyAt);
  }
  return { keyToReport, keyToFrame };
}

async function main() {
  const { markdown, paragraphs, tasks, tables } = body();
  const outDir = await mkdtemp(path.join(tmpdir(), 'mellora-editor-bench-'));
  await build({
    root: pages,
    configFile: false,
    logLevel: 'warn',
    publicDir: false,
    plugins: [react()],
    define: { __API_BASE_URL__: '""', __PUBLIC_SHARE_ORIGIN__: '""', 'process.env.NODE_ENV': '"production"' },
    build: {
      outDir,
      emptyOutDir: true,
      reportCompressedSize: false,
      rollupOptions: { input: { index: path.join(pages, 'index.html'), bare: path.join(pages, 'bare.html'), pm: path.join(pages, 'pm.html') } },
    },
  });
  const { server, url } = await serve(outDir);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });

    // Both pages are set up first; then their measurements alternate in rounds,
    // so that both see the same load on a shared machine.
    const view = await context.newPage();
    await view.addInitScript(INSTRUMENT);
    await view.goto(url);
    await view.waitForFunction(() => window.editorPage?.editor);
    await view.evaluate((md) => (window.__body = md), markdown);

    const bare = await context.newPage();
    await bare.addInitScript(INSTRUMENT);
    await bare.goto(`${url}bare.html`);
    await bare.waitForFunction(() => window.barePage?.editor);
    await bare.evaluate((md) => (window.__html = window.barePage.prepare(md)), markdown);

    const pm = await context.newPage();
    await pm.addInitScript(INSTRUMENT);
    await pm.goto(`${url}pm.html`);
    await pm.waitForFunction(() => window.pmPage?.view);
    await pm.evaluate((md) => (window.__body = md), markdown);

    const loadView = async (i) => {
      const t0 = performance.now();
      // A different body each time: the same body under a new id is not parsed again.
      window.editorPage.load(`${window.__body}\n\n第 ${i} 次加载`, `bench-${i}`);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    };
    const loadBare = async (i) => {
      const t0 = performance.now();
      window.barePage.load(`${window.__html}<p>第 ${i} 次加载</p>`);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    };
    const loadPm = async (i) => {
      const doc = window.pmPage.prepare(`${window.__body}\n\n第 ${i} 次加载`);
      const t0 = performance.now();
      window.pmPage.load(doc);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t0;
    };
    const viewLoads = [];
    const bareLoads = [];
    const pmLoads = [];
    for (let i = 0; i < LOADS; i += 1) {
      await view.bringToFront();
      viewLoads.push(await view.evaluate(loadView, i));
      await bare.bringToFront();
      bareLoads.push(await bare.evaluate(loadBare, i));
      await pm.bringToFront();
      pmLoads.push(await pm.evaluate(loadPm, i));
    }

    const caretInMiddle = (driver) => {
      const editor = window[driver].editor;
      let target = 0;
      let seen = 0;
      editor.state.doc.forEach((node, offset) => {
        if (node.type.name === 'paragraph' && node.content.size > 0 && (seen += 1) === 2500) target = offset + node.nodeSize - 1;
      });
      editor.chain().focus().setTextSelection(target).run();
      // The focus command waits for a frame that a page just brought to the
      // front may not get before the first key: focus the view at once.
      editor.view.focus();
    };
    const pmCaretInMiddle = () => {
      const { doc } = window.pmPage.view.state;
      let target = 0;
      let seen = 0;
      doc.forEach((node, offset) => {
        if (node.type.name === 'paragraph' && node.content.size > 0 && (seen += 1) === 2500) target = offset + node.nodeSize - 1;
      });
      window.pmPage.caretAt(target);
    };
    const viewKeys = { keyToReport: [], keyToFrame: [] };
    const bareKeys = { keyToReport: [], keyToFrame: [] };
    const pmKeys = { keyToReport: [], keyToFrame: [] };
    const ROUND = 10;
    for (let done = 0; done < KEYS; done += ROUND) {
      await view.bringToFront();
      await view.evaluate(caretInMiddle, 'editorPage');
      const v = await measureKeys(view, () => window.editorPage.lastReportAt, ROUND);
      await bare.bringToFront();
      await bare.evaluate(caretInMiddle, 'barePage');
      const b = await measureKeys(bare, () => window.barePage.lastReportAt, ROUND);
      viewKeys.keyToReport.push(...v.keyToReport);
      viewKeys.keyToFrame.push(...v.keyToFrame);
      bareKeys.keyToReport.push(...b.keyToReport);
      bareKeys.keyToFrame.push(...b.keyToFrame);
      await pm.bringToFront();
      await pm.evaluate(pmCaretInMiddle);
      const m = await measureKeys(pm, () => window.pmPage.lastReportAt, ROUND);
      pmKeys.keyToReport.push(...m.keyToReport);
      pmKeys.keyToFrame.push(...m.keyToFrame);
    }
    const reported = await view.evaluate(() => window.editorPage.reports.length);

    const row = (name, v, b, m) =>
      `${name.padEnd(26)} ${v.toFixed(1).padStart(9)} ms ${b.toFixed(1).padStart(9)} ms ${m.toFixed(1).padStart(9)} ms   ${(v / b).toFixed(2).padStart(6)}× ${(v / m).toFixed(2).padStart(6)}×`;
    console.log(`note: ${paragraphs} paragraphs, ${tasks} task items, ${tables} tables, ${markdown.length} characters of Markdown`);
    console.log(`runs: ${LOADS} loads, ${KEYS} key presses (${reported} change reports from the view)`);
    console.log(`${'figure'.padEnd(26)} ${'editor view'.padStart(12)} ${'bare TipTap'.padStart(12)} ${'bare PM'.padStart(12)}   ÷TipTap ÷PM`);
    console.log(row('load (median)', median(viewLoads), median(bareLoads), median(pmLoads)));
    for (const [name, pick, stat] of [
      ['key→report (median)', 'keyToReport', median],
      ['key→report (p90)', 'keyToReport', (xs) => pct(xs, 0.9)],
      ['key→next frame (median)', 'keyToFrame', median],
      ['key→next frame (p95)', 'keyToFrame', (xs) => pct(xs, 0.95)],
    ]) {
      console.log(row(name, stat(viewKeys[pick]), stat(bareKeys[pick]), stat(pmKeys[pick])));
    }
  } finally {
    await browser.close();
    server.close();
    await rm(outDir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
