// The safe rendering of received shared notes against a public corpus of XSS
// vectors (Debian's wfuzz word lists). Every vector is placed in a body as
// raw markup, as a link target, as an image address, inside a text-style
// span's style and inside table-geometry JSON, rendered and put into a live
// Chromium page that records every dialog a script opens (alert, confirm,
// prompt) and every request it makes, with a listener on a loopback port
// for vectors aimed at it: nothing may run and nothing may be fetched.
import { createServer, type Server } from 'node:http';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import type { Browser } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchBrowser, newContext } from './support/browser';

const WORDLISTS = [
  '/usr/share/wfuzz/wordlist/Injections/XSS.txt',
  '/usr/share/wfuzz/wordlist/Injections/All_attack.txt',
];

function loadVectors(): string[] {
  const seen = new Set<string>();
  for (const file of WORDLISTS) {
    if (!existsSync(file)) throw new Error(`${file} is missing: run scripts/setup (Debian package wfuzz)`);
    for (const line of readFileSync(file, 'latin1').split(/\r?\n/)) if (line.trim()) seen.add(line);
  }
  return [...seen];
}

async function bundleHarness(): Promise<string> {
  const output = await build({
    configFile: false,
    logLevel: 'error',
    build: {
      write: false,
      minify: false,
      lib: {
        entry: path.resolve(import.meta.dirname, 'sharedRenderHarness.ts'),
        formats: ['iife'],
        name: 'MelloraSharedHarness',
        fileName: 'harness',
      },
    },
  });
  const result = Array.isArray(output) ? output[0] : output;
  if (!('output' in result)) throw new Error('unexpected build result');
  const chunk = result.output.find((item) => item.type === 'chunk');
  if (!chunk || chunk.type !== 'chunk') throw new Error('no harness bundle');
  return chunk.code;
}

// One body per vector, with the vector in each of the places a sender controls.
function bodiesFor(vector: string): string[] {
  const json = JSON.stringify(vector);
  return [
    vector,
    `[链接](${vector})`,
    `[链接](<${vector}>)`,
    `![图](${vector})`,
    `![图](<${vector}>)`,
    `<span style="color: #ff0000; ${vector.replace(/"/g, '&quot;')}">字</span>`,
    `<span style="${vector}">字</span>`,
    `<!-- tbl-geometry: {"cw":[[${json}]],"al":[${json}],"m":[[0,0,1,${json}]],"x":${json}} -->\n| a | b |\n| --- | --- |\n| ${vector.replace(/\|/g, '')} | |`,
    `<!-- ml:indent:${vector} -->\n${vector}`,
  ];
}

describe('safe rendering of shared notes against the wfuzz XSS corpus', () => {
  let browser: Browser;
  let harness: string;
  let listener: Server;
  let port = 0;
  let hits = 0;

  beforeAll(async () => {
    listener = createServer((_req, res) => {
      hits += 1;
      res.end('x');
    });
    await new Promise<void>((resolve) => listener.listen(0, '127.0.0.1', resolve));
    port = (listener.address() as { port: number }).port;
    [browser, harness] = await Promise.all([launchBrowser(), bundleHarness()]);
  });
  afterAll(async () => {
    await browser?.close();
    await new Promise((resolve) => listener?.close(resolve));
  });

  it('renders every vector in every place and runs or fetches none of them', async () => {
    const loopback = `http://127.0.0.1:${port}`;
    const vectors = [
      ...loadVectors(),
      `<img src="${loopback}/raw">`,
      `${loopback}/image.png`,
      `javascript:fetch('${loopback}/js')`,
      `<iframe src="${loopback}/frame"></iframe>`,
      `<link rel="stylesheet" href="${loopback}/css">`,
      `" onerror="fetch('${loopback}/attr')`,
      `background-image: url(${loopback}/style)`,
    ];
    expect(vectors.length).toBeGreaterThan(400);
    const bodies = vectors.flatMap(bodiesFor);

    const context = await newContext(browser);
    const page = await context.newPage();
    const dialogs: string[] = [];
    const requests: string[] = [];
    page.on('dialog', (dialog) => {
      dialogs.push(`${dialog.type()}: ${dialog.message()}`);
      void dialog.dismiss();
    });
    page.on('request', (request) => {
      if (!/^(data|blob|about):/.test(request.url())) requests.push(request.url());
    });
    await page.setContent('<!doctype html><html><body><div id="control"></div><div id="out"></div></body></html>');
    await page.addScriptTag({ content: harness });

    // The detectors work: markup inserted without the rebuild runs and fetches.
    await page.evaluate((target) => {
      document.getElementById('control')!.innerHTML = `<img src="${target}/control" onerror="alert('control')">`;
    }, loopback);
    await expect.poll(() => dialogs.length, { timeout: 5000 }).toBe(1);
    await expect.poll(() => hits, { timeout: 5000 }).toBe(1);
    await page.evaluate(() => document.getElementById('control')!.replaceChildren());
    requests.length = 0;

    const outcome = await page.evaluate((all) => {
      const out = document.getElementById('out')!;
      const failures: string[] = [];
      for (const body of all) {
        const box = document.createElement('section');
        try {
          box.innerHTML = window.melloraShared.renderSharedNote(body);
        } catch (error) {
          failures.push(`${body.slice(0, 80)}: ${(error as Error).message}`);
        }
        out.appendChild(box);
      }
      const forbidden = out.querySelectorAll(
        'script, style, iframe, object, embed, link, meta, base, form, button, textarea, svg, math, template, noscript, video, audio, frame',
      ).length;
      const handlers = Array.from(out.querySelectorAll('*')).filter((element) =>
        Array.from(element.attributes).some((attribute) => attribute.name.toLowerCase().startsWith('on')),
      ).length;
      const badLinks = Array.from(out.querySelectorAll('a[href]'))
        .map((a) => a.getAttribute('href')!)
        .filter((href) => {
          try {
            return !['http:', 'https:', 'mailto:'].includes(new URL(href, 'https://placeholder.invalid/').protocol);
          } catch {
            return true;
          }
        });
      // Only in-page anchors and the body's own object addresses may be image sources.
      const images = Array.from(out.querySelectorAll('img[src]'))
        .map((img) => img.getAttribute('src')!)
        .filter((src) => !src.startsWith('#') && !/^blob:/i.test(src));
      const styles = Array.from(out.querySelectorAll('[style]'))
        .map((element) => element.getAttribute('style')!)
        .filter((style) => /url\(|expression|@import|javascript/i.test(style));
      const inputs = Array.from(out.querySelectorAll('input')).filter(
        (input) => input.type !== 'checkbox' || !input.disabled,
      ).length;
      return { failures, forbidden, handlers, badLinks, images, styles, inputs, rendered: all.length - failures.length };
    }, bodies);
    await page.waitForTimeout(1500);

    console.log(
      `wfuzz corpus: ${vectors.length} vectors in ${bodies.length} bodies; scripts run: ${dialogs.length - 1}; ` +
        `requests: ${requests.length}; loopback hits after the control: ${hits - 1}`,
    );
    expect(dialogs).toEqual(['alert: control']);
    expect(requests).toEqual([]);
    expect(hits).toBe(1);
    expect(outcome).toMatchObject({ failures: [], forbidden: 0, handlers: 0, badLinks: [], images: [], styles: [], inputs: 0 });
    await context.close();
  });
});
