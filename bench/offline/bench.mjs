// Offline-cache refresh of 5,000 notes in Chromium: time and peak JS heap of
// the page, next to a bare Dexie bulkPut of the same records in the same run.
import path from 'node:path';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const COUNT = Number(process.env.BENCH_NOTES ?? 5000);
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
      lib: { entry: path.join(here, 'harness.ts'), formats: ['iife'], name: 'MelloraOfflineBench', fileName: 'bench' },
    },
  });
  const result = Array.isArray(output) ? output[0] : output;
  const chunk = result.output.find((item) => item.type === 'chunk');
  return chunk.code;
}

const code = await bundle();
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium',
  headless: true,
  args: [
    '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage', '--enable-precise-memory-info',
  ],
});
try {
  const page = await browser.newPage();
  await page.route('http://localhost:9/**', (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: '<!doctype html><meta charset="utf-8"><title>bench</title>' }),
  );
  await page.goto('http://localhost:9/');
  await page.addScriptTag({ content: code });
  await page.evaluate((n) => window.melloraBench.setup(n), COUNT);
  const cdp = await page.context().newCDPSession(page);

  async function measure(mode) {
    await cdp.send('HeapProfiler.collectGarbage');
    return page.evaluate(async (m) => {
      const before = performance.memory.usedJSHeapSize;
      let peak = before;
      const sampler = setInterval(() => {
        peak = Math.max(peak, performance.memory.usedJSHeapSize);
      }, 5);
      const result = await window.melloraBench[m]();
      peak = Math.max(peak, performance.memory.usedJSHeapSize);
      clearInterval(sampler);
      return { ...result, peakMiB: (peak - before) / 1048576 };
    }, mode);
  }

  const modes = ['bulkPut', 'refreshUngated', 'refreshShipped', 'phases'];
  const results = Object.fromEntries(modes.map((m) => [m, []]));
  await measure('bulkPut'); // warm-up: JIT and IndexedDB start-up
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const mode of modes) results[mode].push(await measure(mode));
  }
  const median = (list, key) => [...list.map((r) => r[key])].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const base = { ms: median(results.bulkPut, 'ms'), mem: median(results.bulkPut, 'peakMiB') };
  console.log(`offline-cache refresh, ${COUNT} notes, median of ${ROUNDS} rounds (Chromium)`);
  console.log('bulkPut: one bare Dexie bulkPut of the same rows (baseline); refreshUngated: the refresh with');
  console.log('the request gate spacing off (client work only); refreshShipped: as shipped (GETs 150 ms apart).');
  for (const mode of modes) {
    const ms = median(results[mode], 'ms');
    const mem = median(results[mode], 'peakMiB');
    const rows = results[mode][0].rows;
    console.log(
      `${mode.padEnd(15)} ${ms.toFixed(0).padStart(6)} ms  peak heap +${mem.toFixed(1).padStart(5)} MiB  rows ${rows}` +
        `  time x${(ms / base.ms).toFixed(2)}  heap x${(mem / Math.max(base.mem, 0.1)).toFixed(2)} vs bulkPut`,
    );
    if (mode === 'phases') {
      const part = (k) => `${k} ${median(results.phases, k).toFixed(0)} ms`;
      console.log(`${''.padEnd(15)} (${['write', 'list'].map(part).join(', ')})`);
    }
  }
} finally {
  await browser.close();
}
