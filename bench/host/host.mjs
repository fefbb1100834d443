// Desktop host vs. Chromium app mode, measured in the same run.
//
// Start-up: wall-clock time from spawning the process to the page's first
// contentful paint (performance.timeOrigin + the paint entry's startTime, in
// the page). Each start uses a fresh profile. Memory: resident set (RSS) and
// proportional set (PSS, shared pages split between processes) summed over the
// process and all its descendants, after the page signed in against the local
// note service and settled for two seconds. Figures are medians of BENCH_RUNS
// starts (default 5), alternating host and Chromium.
//
// The host shows mellora://localhost/index.html from its embedded table;
// Chromium shows the same dist/index.html served by the note service. Both
// sign in with fetch(…, {credentials: 'include'}) to the same service.

import { execFileSync, spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const repo = path.resolve(import.meta.dirname, '../..');
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const SETTLE_MS = 2000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const hostBinary = path.resolve(repo, process.env.MELLORA_HOST_BIN ?? 'build/host/mellora-test');

// The host's client is built for one service origin (`--help` names it), so
// the service runs there.
function builtServiceOrigin() {
  const help = execFileSync(hostBinary, ['--help'], { encoding: 'utf8' });
  const origin = help.match(/client was built for (\S+)/)?.[1];
  if (!origin) throw new Error(`${hostBinary} --help names no service origin`);
  return origin;
}

async function startService() {
  const dataDir = await mkdtemp(path.join(tmpdir(), 'mellora-bench-host-'));
  const origin = builtServiceOrigin();
  const child = spawn(path.join(repo, 'build/server/mellora-server'), [
    '--listen', new URL(origin).host, '--data-dir', dataDir, '--static-dir', path.join(repo, 'dist'),
    '--public-origin', origin, '--allowed-origins', 'mellora://localhost', '--test-mode',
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
    await sleep(100);
  }
  return {
    origin,
    dataDir,
    async stop() {
      if (child.exitCode === null) await new Promise((r) => { child.once('exit', r); child.kill('SIGTERM'); });
      await rm(dataDir, { recursive: true, force: true });
    },
  };
}

async function post(origin, route, body) {
  const res = await fetch(`${origin}${route}`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${route}: ${res.status} ${await res.text()}`);
}

async function verifiedAccount(service) {
  const tag = Date.now().toString(36);
  const user = { username: `bench${tag}`, email: `bench${tag}@example.test`, password: 'correct horse battery' };
  await post(service.origin, '/api/auth/register', user);
  const outbox = path.join(service.dataDir, 'outbox');
  for (let i = 0; i < 200; i += 1) {
    const names = existsSync(outbox) ? await readdir(outbox) : [];
    for (const name of names) {
      const text = await readFile(path.join(outbox, name), 'utf8');
      const token = text.includes(user.email) && text.match(/#verify-email\/([A-Za-z0-9_-]+)/);
      if (token) {
        await post(service.origin, '/api/auth/verify-email', { token: token[1] });
        return user;
      }
    }
    await sleep(100);
  }
  throw new Error('no verification mail');
}

// The page-side measurement, shared by both: first paint, then sign-in.
const pageScript = (origin, user) => `
  const paint = await new Promise((resolve) => {
    const pick = (list) => list.find((e) => e.name === 'first-contentful-paint') ?? list.find((e) => e.name === 'first-paint');
    const found = pick(performance.getEntriesByType('paint'));
    if (found) return resolve(found.startTime);
    try {
      new PerformanceObserver((list, observer) => {
        const entry = pick(list.getEntries());
        if (entry) { observer.disconnect(); resolve(entry.startTime); }
      }).observe({ type: 'paint', buffered: true });
    } catch {}
    // Without paint timing: the second animation frame after load.
    setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => resolve(-1))), 5000);
  });
  const paintEpoch = paint >= 0 ? performance.timeOrigin + paint : -1;
  const login = await fetch(${JSON.stringify(origin)} + '/api/auth/login', {
    method: 'POST', credentials: 'include', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: ${JSON.stringify(user.email)}, password: ${JSON.stringify(user.password)},
      device_label: 'Linux · bench', client_platform: 'desktop_app' }),
  });
  return { paintEpoch, login: login.status };
`;

function descendants(rootPid) {
  return readdir('/proc').then(async (names) => {
    const parent = new Map();
    for (const name of names) {
      if (!/^\d+$/.test(name)) continue;
      try {
        const stat = await readFile(`/proc/${name}/stat`, 'utf8');
        const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
        parent.set(Number(name), ppid);
      } catch {}
    }
    const tree = new Set([rootPid]);
    let grew = true;
    while (grew) {
      grew = false;
      for (const [pid, ppid] of parent) {
        if (!tree.has(pid) && tree.has(ppid)) { tree.add(pid); grew = true; }
      }
    }
    return [...tree];
  });
}

async function memoryOf(rootPid) {
  let rss = 0;
  let pss = 0;
  const pids = await descendants(rootPid);
  for (const pid of pids) {
    try {
      const rollup = await readFile(`/proc/${pid}/smaps_rollup`, 'utf8');
      rss += Number(rollup.match(/^Rss:\s+(\d+)/m)?.[1] ?? 0);
      pss += Number(rollup.match(/^Pss:\s+(\d+)/m)?.[1] ?? 0);
    } catch {}
  }
  return { rssMiB: rss / 1024, pssMiB: pss / 1024, processes: pids.length };
}

async function waitFor(test, ms, what) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const value = await test();
    if (value) return value;
    await sleep(50);
  }
  throw new Error(`timed out waiting for ${what}`);
}

async function measureHost(service, user) {
  const dir = await mkdtemp(path.join(tmpdir(), 'mellora-bench-profile-'));
  const script = path.join(dir, 'bench.js');
  const output = path.join(dir, 'out.jsonl');
  await writeFile(script, pageScript(service.origin, user));
  const start = performance.timeOrigin + performance.now();
  const child = spawn(hostBinary, [
    '--data-dir', path.join(dir, 'profile'), '--service-origin', service.origin,
    '--test-mode', '--test-script', script, '--test-output', output,
  ], { stdio: 'ignore' });
  try {
    const result = await waitFor(async () => {
      if (!existsSync(output)) return null;
      const line = (await readFile(output, 'utf8')).split('\n').find((l) => l.includes('"type":"script"'));
      return line ? JSON.parse(line) : null;
    }, 60_000, 'the host page');
    if (!result.result) throw new Error(`host script failed: ${result.error}`);
    await sleep(SETTLE_MS);
    const memory = await memoryOf(child.pid);
    return { firstPaintMs: result.result.paintEpoch - start, login: result.result.login, ...memory };
  } finally {
    await new Promise((r) => { if (child.exitCode !== null) return r(); child.once('exit', r); child.kill('SIGTERM'); });
    await rm(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

async function measureChromium(service, user) {
  const dir = await mkdtemp(path.join(tmpdir(), 'mellora-bench-chromium-'));
  const start = performance.timeOrigin + performance.now();
  const child = spawn('/usr/bin/chromium', [
    `--user-data-dir=${dir}`, '--remote-debugging-port=0', '--no-sandbox', '--no-first-run',
    '--no-default-browser-check', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-dev-shm-usage', '--window-size=920,700',
    `--app=${service.origin}/index.html`,
  ], { stdio: 'ignore' });
  let browser;
  try {
    const port = await waitFor(async () => {
      try {
        return (await readFile(path.join(dir, 'DevToolsActivePort'), 'utf8')).split('\n')[0];
      } catch { return null; }
    }, 60_000, 'Chromium to open its debugging port');
    browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    const page = await waitFor(() => browser.contexts().flatMap((c) => c.pages())
      .find((p) => p.url().startsWith(service.origin)), 60_000, 'the Chromium page');
    await page.waitForLoadState('load');
    const result = await page.evaluate(`(async () => { ${pageScript(service.origin, user)} })()`);
    await sleep(SETTLE_MS);
    const memory = await memoryOf(child.pid);
    return { firstPaintMs: result.paintEpoch - start, login: result.login, ...memory };
  } finally {
    await browser?.close().catch(() => {});
    await new Promise((r) => { if (child.exitCode !== null) return r(); child.once('exit', r); child.kill('SIGTERM'); });
    await rm(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

const service = await startService();
try {
  const user = await verifiedAccount(service);
  const runs = { host: [], chromium: [] };
  // One warm-up each so that both read their files from the page cache.
  await measureHost(service, user);
  await measureChromium(service, user);
  for (let i = 0; i < RUNS; i += 1) {
    runs.host.push(await measureHost(service, user));
    runs.chromium.push(await measureChromium(service, user));
  }
  for (const [name, list] of Object.entries(runs)) {
    if (list.some((r) => r.login !== 200)) throw new Error(`${name}: sign-in failed (${list.map((r) => r.login)})`);
  }
  const row = (name, list) => {
    const fp = median(list.map((r) => r.firstPaintMs));
    const rss = median(list.map((r) => r.rssMiB));
    const pss = median(list.map((r) => r.pssMiB));
    console.log(`${name.padEnd(26)} ${fp.toFixed(0).padStart(8)} ms ${rss.toFixed(1).padStart(9)} MiB ${pss.toFixed(1).padStart(9)} MiB ${String(list[0].processes).padStart(6)}`);
    return { fp, rss, pss };
  };
  console.log(`desktop host vs. Chromium --app (median of ${RUNS}, fresh profile each start)`);
  console.log(`${''.padEnd(26)} ${'first paint'.padStart(11)} ${'RSS'.padStart(13)} ${'PSS'.padStart(13)} ${'procs'.padStart(6)}`);
  const h = row('mellora (WebKitGTK)', runs.host);
  const c = row('chromium --app (baseline)', runs.chromium);
  console.log(`ratio host/chromium: first paint ${(h.fp / c.fp).toFixed(2)}, RSS ${(h.rss / c.rss).toFixed(2)}, PSS ${(h.pss / c.pss).toFixed(2)}`);
} finally {
  await service.stop();
}
