// Todo centre benchmark. Builds the todo test page (production build), serves
// it on a loopback port and drives it in headless Chromium.
//
// Figures, for the todo centre and for the same rows as plain list items:
//   first render   from mounting with the rows until the next frame after it
//   completion     from the answer of one completion reaching the cache until
//                  the next frame after the re-render (and the part of it spent
//                  rendering and committing, before style and layout)
import { createServer } from 'node:http';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';

const repo = path.resolve(import.meta.dirname, '../..');
const pages = path.join(repo, 'e2e/pages/todos');
const COUNT = Number(process.env.TODO_BENCH_COUNT ?? 2000);
const RUNS = Number(process.env.TODO_BENCH_RUNS ?? 7);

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

const nextFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));

async function main() {
  const outDir = await mkdtemp(path.join(tmpdir(), 'mellora-todo-bench-'));
  await build({
    root: pages,
    configFile: false,
    logLevel: 'warn',
    publicDir: false,
    plugins: [react()],
    define: { __API_BASE_URL__: '""', __PUBLIC_SHARE_ORIGIN__: '""', __EXPORT_FONT_SHA256__: '""', 'process.env.NODE_ENV': '"production"' },
    build: { outDir, emptyOutDir: true, reportCompressedSize: false },
  });
  const { server, url } = await serve(outDir);
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'],
  });
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    const centre = await context.newPage();
    await centre.goto(url);
    await centre.waitForFunction(() => window.todoPage);
    const plain = await context.newPage();
    await plain.goto(`${url}?plain`);
    await plain.waitForFunction(() => window.todoPage);

    const measure = (page, count) =>
      page.evaluate(
        async ({ count, frame }) => {
          const next = new Function(`return (${frame})()`);
          let t0 = performance.now();
          window.todoPage.mount(count);
          await next();
          const mount = performance.now() - t0;
          t0 = performance.now();
          window.todoPage.completeOne();
          const script = performance.now() - t0;
          await next();
          return { mount, complete: performance.now() - t0, script, rows: document.querySelectorAll('li').length };
        },
        { count, frame: nextFrame.toString() },
      );

    // Rounds alternate between the two pages so both see the same load.
    const runs = { centre: [], plain: [] };
    await measure(centre, COUNT); // warm-up
    await measure(plain, COUNT);
    for (let i = 0; i < RUNS; i += 1) {
      await centre.bringToFront();
      runs.centre.push(await measure(centre, COUNT));
      await plain.bringToFront();
      runs.plain.push(await measure(plain, COUNT));
    }
    const row = (name, v, b) =>
      `${name.padEnd(24)} ${v.toFixed(1).padStart(9)} ms ${b.toFixed(1).padStart(9)} ms   ${(v / b).toFixed(2).padStart(6)}×`;
    console.log(`open todos: ${COUNT}; runs: ${RUNS}; list items after the completion: centre ${runs.centre[0].rows}, plain ${runs.plain[0].rows}`);
    console.log(`${'figure'.padEnd(24)} ${'todo centre'.padStart(12)} ${'plain rows'.padStart(12)}   ratio`);
    console.log(row('first render (median)', median(runs.centre.map((r) => r.mount)), median(runs.plain.map((r) => r.mount))));
    console.log(row('completion (median)', median(runs.centre.map((r) => r.complete)), median(runs.plain.map((r) => r.complete))));
    console.log(row('  of which React (median)', median(runs.centre.map((r) => r.script)), median(runs.plain.map((r) => r.script))));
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
