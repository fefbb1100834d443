// Full copy of an account in Chromium: a snapshot of 10,000 notes and 20,000
// todos, then 10 change-feed pages of 500 items, next to a bare Dexie bulkPut
// of the same rows in the same run; with the longest main-thread task while
// each part runs.
import path from 'node:path';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const NOTES = Number(process.env.BENCH_NOTES ?? 10000);
const TODOS = Number(process.env.BENCH_TODOS ?? 20000);
const PAGES = Number(process.env.BENCH_PAGES ?? 10);
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 3);
const here = import.meta.dirname;

async function bundle() {
  const output = await build({
    configFile: false,
    logLevel: 'error',
    define: { __API_BASE_URL__: '""', __PUBLIC_SHARE_ORIGIN__: '""' },
    build: {
      write: false,
      minify: true,
      lib: { entry: path.join(here, 'harness.ts'), formats: ['iife'], name: 'MelloraFullSyncBench', fileName: 'bench' },
    },
  });
  const result = Array.isArray(output) ? output[0] : output;
  return result.output.find((item) => item.type === 'chunk').code;
}

const code = await bundle();
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'],
});
try {
  const page = await browser.newPage();
  if (process.env.BENCH_LOG) page.on('console', (m) => console.log('page:', m.text()));
  await page.route('http://localhost:9/**', (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><meta charset="utf-8"><title>bench</title>' }),
  );
  await page.goto('http://localhost:9/');
  await page.addScriptTag({ content: code });
  await page.evaluate(([n, t, p]) => window.melloraFullSyncBench.setup(n, t, p), [NOTES, TODOS, PAGES]);
  const measure = (mode) => page.evaluate((m) => window.melloraFullSyncBench[m](), mode);

  await measure('bulkPut'); // warm-up: JIT and IndexedDB start-up
  const results = { bulkPut: [], fullCopy: [] };
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const mode of Object.keys(results)) results[mode].push(await measure(mode));
  }
  const median = (list, key) => [...list.map((r) => r[key])].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const max = (list, key) => Math.max(...list.map((r) => r[key]));
  const base = median(results.bulkPut, 'ms');
  console.log(`full copy: snapshot of ${NOTES} notes + ${TODOS} todos, then ${PAGES} feed pages of 500; median of ${ROUNDS} rounds (Chromium)`);
  console.log('bulkPut: bare Dexie bulkPut of the same rows into the same schema, one transaction per part (baseline)');
  for (const [mode, list] of Object.entries(results)) {
    const ms = median(list, 'ms');
    console.log(
      `${mode.padEnd(9)} ${ms.toFixed(0).padStart(6)} ms (snapshot ${median(list, 'snapshotMs').toFixed(0)} ms, pages ${median(list, 'pagesMs').toFixed(0)} ms)` +
        `  rows ${list[0].rows}  time x${(ms / base).toFixed(2)} vs bulkPut`,
    );
  }
  const full = results.fullCopy;
  const bare = results.bulkPut;
  console.log(
    `longest task while pages apply: ${max(full, 'longPages').toFixed(0)} ms (timer lag ${max(full, 'lagPages').toFixed(0)} ms; bare bulkPut ${max(bare, 'longPages').toFixed(0)} ms); ` +
      `while the snapshot applies: ${max(full, 'longSnapshot').toFixed(0)} ms (timer lag ${max(full, 'lagSnapshot').toFixed(0)} ms; bare bulkPut ${max(bare, 'longSnapshot').toFixed(0)} ms)`,
  );
  console.log(`load average while measured: ${(await import('node:os')).loadavg().map((x) => x.toFixed(1)).join(' ')} on ${(await import('node:os')).cpus().length} cores`);
  console.log(`goal: at most x1.50 and no task over 100 ms while a page applies`);
} finally {
  await browser.close();
}
