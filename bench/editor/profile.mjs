// Where the time of a keystroke goes in the long note: a CPU profile of 40
// key presses in the editor test page (unminified build, so that function
// names can be read), summed per function as self and inclusive time per key.
// TRACE=1 also writes a Chromium performance trace. Output files go to
// test-artifacts/speed/. Run: node bench/editor/profile.mjs
import { mkdir, mkdtemp, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { chromium } from 'playwright-core';
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
const repo = process.cwd();
const pages = path.join(repo, 'e2e/pages/editor');
function body() {
  const parts = []; let paragraphs = 0, tasks = 0, tables = 0, block = 0;
  while (paragraphs < 5000) {
    block += 1;
    if (block % 100 === 1) parts.push(`# 第 ${block} 段落组`);
    parts.push(`第 ${paragraphs + 1} 段：今天记录一些想法，some English words as well, and **bold** text.`);
    paragraphs += 1;
    if (paragraphs % 125 === 0 && tasks < 200) { const items = []; for (let i = 0; i < 5; i += 1) items.push(`- [${i % 2 ? 'x' : ' '}] 待办 ${tasks + i + 1} @due(2026-01-0${(i % 9) + 1})`); tasks += 5; parts.push(items.join('\n')); }
    if (paragraphs % 250 === 0 && tables < 20) { tables += 1; parts.push('| 列一 | 列二 | 列三 |\n| --- | --- | --- |\n| a | b | c |\n| 1 | 2 | 3 |\n| x | y | z |'); }
  }
  return parts.join('\n\n');
}
await mkdir('test-artifacts/speed', { recursive: true });
const outDir = await mkdtemp(path.join(tmpdir(), 'prof-'));
await build({ root: pages, configFile: false, logLevel: 'warn', publicDir: false, plugins: [react()],
  define: { __API_BASE_URL__: '""', __PUBLIC_SHARE_ORIGIN__: '""', 'process.env.NODE_ENV': '"production"' },
  build: { outDir, emptyOutDir: true, minify: false, reportCompressedSize: false, rollupOptions: { input: { index: path.join(pages, 'index.html') } } } });
const server = createServer(async (req, res) => { const p = new URL(req.url, 'http://x').pathname; try { const d = await readFile(path.join(outDir, p === '/' ? 'index.html' : p)); res.writeHead(200, { 'Content-Type': p.endsWith('.js') ? 'text/javascript' : p.endsWith('.css') ? 'text/css' : 'text/html' }); res.end(d); } catch { res.writeHead(404).end(); } });
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'] });
const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
await page.goto(url);
await page.waitForFunction(() => window.editorPage?.editor);
await page.evaluate((md) => window.editorPage.load(md, 'p1'), body());
await page.waitForTimeout(1500);
await page.evaluate(() => { const e = window.editorPage.editor; let t = 0, s = 0; e.state.doc.forEach((n, o) => { if (n.type.name === 'paragraph' && n.content.size > 0 && (s += 1) === 2500) t = o + n.nodeSize - 1; }); e.chain().focus().setTextSelection(t).run(); });
const cdp = await page.context().newCDPSession(page);
await cdp.send('Profiler.enable'); await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
if (process.env.TRACE) await browser.startTracing(page, { path: 'test-artifacts/speed/typing-trace.json', screenshots: false });
await cdp.send('Profiler.start');
for (let i = 0; i < 40; i++) { await page.keyboard.press('KeyA'); await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)))); }
const { profile } = await cdp.send('Profiler.stop');
if (process.env.TRACE) await browser.stopTracing();
await writeFile('test-artifacts/speed/typing.cpuprofile', JSON.stringify(profile));
// self time per function and inclusive per function
const byId = new Map(profile.nodes.map((n) => [n.id, n]));
const dt = new Map(); profile.samples.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0)));
const self = new Map(), incl = new Map();
const parent = new Map(); for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
const key = (n) => `${n.callFrame.functionName || '(anon)'} ${path.basename(n.callFrame.url)}:${n.callFrame.lineNumber}`;
let total = 0;
for (const [id, t] of dt) { const n = byId.get(id); total += t; self.set(key(n), (self.get(key(n)) ?? 0) + t);
  const seen = new Set(); let cur = id; while (cur !== undefined) { const k = key(byId.get(cur)); if (!seen.has(k)) { seen.add(k); incl.set(k, (incl.get(k) ?? 0) + t); } cur = parent.get(cur); } }
const top = (m, n) => [...m].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, v]) => `${(v / 1000 / 40).toFixed(2).padStart(8)} ms/key  ${k}`).join('\n');
console.log('total sampled per key', (total / 1000 / 40).toFixed(2), 'ms');
console.log('--- self'); console.log(top(self, 35)); console.log('--- inclusive'); console.log(top(incl, 60));
await browser.close(); server.close();
