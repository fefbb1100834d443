// Measures how long the main window takes to become interactive.
//
// "Interactive" means: the view tabs are shown and enabled and the month
// grid shows the counts of the calendar query (the first thing a user acts
// on). Timing starts at navigation. Each figure is the median of several
// runs. Two baselines from the same run and the same service: the same page
// for an account without notes, and a static page with the client's
// stylesheet and fonts and no script (interactive once loaded).
// SERVICE_BIN and DIST_DIR run another build of the service or the client.

import { spawn } from 'node:child_process';
import { cp, mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { chromium } from 'playwright-core';

const repo = path.resolve(import.meta.dirname, '../..');
const NOTES = Number(process.env.BENCH_NOTES ?? 2000);
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const chromiumArgs = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage',
];

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

/**
 * A copy of dist/ with static.html: the head of index.html (its stylesheet
 * and fonts) without scripts, and a page of plain text.
 */
async function staticDir() {
  const dir = await mkdtemp(path.join(tmpdir(), 'mellora-bench-static-'));
  await cp(process.env.DIST_DIR ?? path.join(repo, 'dist'), dir, { recursive: true, filter: (src) => !src.includes('export-fonts') });
  const index = await readFile(path.join(dir, 'index.html'), 'utf8');
  const head = index
    .replace(/<script[^>]*><\/script>\s*/g, '')
    .replace(/<link rel="(modulepreload|manifest)"[^>]*>\s*/g, '')
    .replace(/<body>[\s\S]*<\/body>/, '');
  const body = `<body><div id="root"><main class="ml-app is-wide"><h1 id="bench-static">Mellora</h1>
    <p>以日期为入口，安静记录生活与想法。</p></main></div></body></html>`;
  await writeFile(path.join(dir, 'static.html'), head.replace('</html>', '') + body);
  return dir;
}

async function startService() {
  const dataDir = await mkdtemp(path.join(tmpdir(), 'mellora-bench-'));
  const webDir = await staticDir();
  const port = await freePort();
  const origin = `http://127.0.0.1:${port}`;
  const child = spawn(process.env.SERVICE_BIN ?? path.join(repo, 'build/server/mellora-server'), [
    '--listen', `127.0.0.1:${port}`, '--data-dir', dataDir, '--static-dir', webDir,
    '--public-origin', origin, '--test-mode',
  ], { stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  child.stdout.on('data', (c) => (log += c));
  child.stderr.on('data', (c) => (log += c));
  const deadline = Date.now() + 30_000;
  for (;;) {
    if (child.exitCode !== null) throw new Error(`service exited:\n${log}`);
    try {
      const res = await fetch(`${origin}/api/auth/me`);
      if (res.status === 401 || res.ok) break;
    } catch {}
    if (Date.now() > deadline) throw new Error(`service did not start:\n${log}`);
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    origin,
    dataDir,
    async stop() {
      if (child.exitCode === null) {
        await new Promise((r) => { child.once('exit', r); child.kill('SIGTERM'); });
      }
      await rm(dataDir, { recursive: true, force: true });
      await rm(webDir, { recursive: true, force: true });
    },
  };
}

async function post(origin, route, body, cookie) {
  const res = await fetch(`${origin}${route}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(cookie ? { Cookie: cookie } : {}) },
    body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${route}: ${res.status} ${await res.text()}`);
  return res;
}

async function verificationToken(dataDir, email) {
  const dir = path.join(dataDir, 'outbox');
  for (let i = 0; i < 100; i += 1) {
    let names = [];
    try { names = await readdir(dir); } catch {}
    for (const name of names) {
      const text = await readFile(path.join(dir, name), 'utf8');
      const m = text.includes(email) && text.match(/#verify-email\/([A-Za-z0-9_-]+)/);
      if (m) return m[1];
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no verification mail for ${email}`);
}

async function account(service, name, notes) {
  const user = { username: name, email: `${name}@example.test`, password: 'correct horse battery' };
  await post(service.origin, '/api/auth/register', user);
  await post(service.origin, '/api/auth/verify-email', { token: await verificationToken(service.dataDir, user.email) });
  const res = await post(service.origin, '/api/auth/login', {
    email: user.email, password: user.password, device_label: 'bench', client_platform: 'web',
  });
  const cookie = res.headers.getSetCookie().map((c) => c.split(';')[0]).join('; ');
  // Spread the notes over the last 200 days, ten a day, several in this month.
  const today = new Date();
  const batch = [];
  for (let i = 0; i < notes; i += 1) {
    const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - Math.floor(i / 10));
    const date = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    batch.push(post(service.origin, '/api/notes', {
      title: `笔记 ${i + 1}`,
      body_md: `# 第 ${i + 1} 篇\n\n今天记下一些想法：关于时间、阅读和散步。- [ ] 待办 ${i}`,
      note_date: date,
      client_draft_id: crypto.randomUUID(),
    }, cookie));
    if (batch.length === 16) await Promise.all(batch.splice(0));
  }
  await Promise.all(batch);
  return cookie;
}

async function interactive(page, origin) {
  const started = performance.now();
  await page.goto(origin, { waitUntil: 'commit' });
  await page.getByRole('navigation', { name: '笔记视图' }).getByRole('button', { name: '全部笔记' }).waitFor();
  await page.waitForFunction(() => {
    const grid = document.querySelector('[role="group"][aria-label="月历"]');
    return grid !== null && grid.querySelector('.ml-month-name .ml-spinner') === null
      && document.querySelector('.ml-month-name .ml-spinner') === null;
  });
  return performance.now() - started;
}

/** From a click on "全部笔记" until its first page (or its empty state) shows. */
async function allNotesReady(page) {
  const started = performance.now();
  await page.getByRole('navigation', { name: '笔记视图' }).getByRole('button', { name: '全部笔记' }).click();
  await page.waitForFunction(() => {
    const panel = document.querySelector('section[aria-label="全部笔记"]');
    return panel !== null && (panel.querySelector('.ml-row') !== null || panel.querySelector('.ml-empty') !== null);
  });
  return performance.now() - started;
}

/** Cold loads of the static page, each in a new browser context. */
async function measureStatic(browser, origin) {
  const cold = [];
  for (let i = 0; i < RUNS; i += 1) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'zh-CN' });
    const page = await context.newPage();
    const started = performance.now();
    await page.goto(`${origin}/static.html`, { waitUntil: 'load' });
    await page.locator('#bench-static').waitFor();
    cold.push(performance.now() - started);
    await context.close();
  }
  return median(cold);
}

function median(values) {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

async function measure(browser, origin, cookie) {
  const cookies = cookie.split('; ').map((pair) => {
    const at = pair.indexOf('=');
    return { name: pair.slice(0, at), value: pair.slice(at + 1), url: origin };
  });
  const cold = [];
  const warm = [];
  const lists = [];
  let scripts = null;
  for (let i = 0; i < RUNS; i += 1) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'zh-CN' });
    await context.addCookies(cookies);
    const page = await context.newPage();
    const loaded = [];
    const client = await context.newCDPSession(page);
    await client.send('Network.enable');
    const urls = new Map();
    client.on('Network.responseReceived', (e) => urls.set(e.requestId, { url: e.response.url, type: e.type }));
    client.on('Network.loadingFinished', (e) => {
      const r = urls.get(e.requestId);
      if (r && r.type === 'Script') loaded.push({ url: r.url, transfer: e.encodedDataLength });
    });
    cold.push(await interactive(page, origin));
    if (scripts === null) scripts = [...loaded];
    warm.push(await interactive(page, origin));
    lists.push(await allNotesReady(page));
    await context.close();
  }
  return { cold: median(cold), warm: median(warm), list: median(lists), scripts };
}

function scriptNames(scripts) {
  return scripts.map((s) => path.basename(new URL(s.url).pathname)).join(', ');
}

async function scriptSizes(scripts, origin) {
  let raw = 0;
  let gzip = 0;
  let transfer = 0;
  for (const s of scripts) {
    const body = Buffer.from(await (await fetch(s.url)).arrayBuffer());
    raw += body.length;
    gzip += gzipSync(body, { level: 9 }).length;
    transfer += s.transfer;
  }
  return { files: scripts.length, raw, gzip, transfer };
}

const service = await startService();
let browser;
try {
  const t0 = performance.now();
  const empty = await account(service, `benchempty${Date.now().toString(36)}`, 0);
  const full = await account(service, `benchfull${Date.now().toString(36)}`, NOTES);
  console.log(`prepared ${NOTES} notes in ${((performance.now() - t0) / 1000).toFixed(1)} s`);
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM_PATH ?? '/usr/bin/chromium', headless: true, args: chromiumArgs });
  const staticCold = await measureStatic(browser, service.origin);
  const base = await measure(browser, service.origin, empty);
  const heavy = await measure(browser, service.origin, full);
  const size = await scriptSizes(heavy.scripts, service.origin);
  const ms = (v) => `${v.toFixed(0)} ms`;
  console.log(`median of ${RUNS} runs, 1280 × 800, headless Chromium`);
  console.log(`baseline (0 notes):   cold ${ms(base.cold)}  warm ${ms(base.warm)}`);
  console.log(`${NOTES} notes:           cold ${ms(heavy.cold)}  warm ${ms(heavy.warm)}`);
  console.log(`static page (same stylesheet and fonts): cold ${ms(staticCold)}`);
  console.log(`ratio ${NOTES}/baseline: cold ${(heavy.cold / base.cold).toFixed(2)}  warm ${(heavy.warm / base.warm).toFixed(2)}`);
  console.log(`ratio ${NOTES} notes cold / static page cold: ${(heavy.cold / staticCold).toFixed(2)} (goal ≤ 2)`);
  console.log(
    `"全部笔记" first page after the click: baseline ${ms(base.list)}, ${NOTES} notes ${ms(heavy.list)} ` +
      `(ratio ${(heavy.list / base.list).toFixed(2)})`,
  );
  console.log(
    `JavaScript before interactive: ${size.files} files, ${(size.raw / 1024).toFixed(1)} KiB raw, ` +
      `${(size.gzip / 1024).toFixed(1)} KiB gzip -9, ${(size.transfer / 1024).toFixed(1)} KiB on the wire (goal ≤ 150 KiB gzip)`,
  );
  if (process.env.BENCH_VERBOSE) console.log(`scripts: ${scriptNames(heavy.scripts)}`);
} finally {
  await browser?.close();
  await service.stop();
}
