// The DOCX preview pipeline against a public corpus of XSS vectors (Debian's wfuzz
// word lists). Each vector is written into a DOCX made here (as text, as a hyperlink
// target and as a picture's description) and, separately, handed to the allow-list
// rebuild as raw markup. Everything is put into a live Chromium page that records
// every dialog a script opens: none may run.
import { readFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import type { Browser } from 'playwright-core';
import { build } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { hyperlink, makeDocx, paragraph, picture, TINY_PNG } from '../client/content/attachments/testing/docxFixtures';
import { launchBrowser, newContext } from './support/browser';

const WORDLISTS = [
  '/usr/share/wfuzz/wordlist/Injections/XSS.txt',
  '/usr/share/wfuzz/wordlist/Injections/All_attack.txt',
];

function loadVectors(): string[] {
  const seen = new Set<string>();
  for (const file of WORDLISTS) {
    if (!existsSync(file)) throw new Error(`${file} is missing: run scripts/setup (Debian package wfuzz)`);
    for (const line of readFileSync(file, 'latin1').split(/\r?\n/)) {
      // XML 1.0 cannot carry these control characters; the vectors do not rely on them.
      const vector = line.replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f]/g, '');
      if (vector.trim()) seen.add(vector);
    }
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
        entry: path.resolve(import.meta.dirname, 'attachmentsHarness.ts'),
        formats: ['iife'],
        name: 'MelloraAttachmentsHarness',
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

function toBase64(bytes: Uint8Array): string {
  return Buffer.from(bytes).toString('base64');
}

describe('DOCX preview against the wfuzz XSS corpus', () => {
  let browser: Browser;
  let harness: string;

  beforeAll(async () => {
    [browser, harness] = await Promise.all([launchBrowser(), bundleHarness()]);
  });
  afterAll(async () => {
    await browser?.close();
  });

  it('renders the vectors and runs none of them', async () => {
    const vectors = loadVectors();
    expect(vectors.length).toBeGreaterThan(400);
    const documents = vectors.map((vector) =>
      toBase64(
        makeDocx({
          body: paragraph(vector) + hyperlink('rIdLink', vector) + picture('rIdImage', vector),
          links: { rIdLink: vector },
          images: { rIdImage: { name: 'p.png', bytes: TINY_PNG } },
        }),
      ),
    );

    const context = await newContext(browser);
    const page = await context.newPage();
    const dialogs: string[] = [];
    page.on('dialog', (dialog) => {
      dialogs.push(dialog.message());
      void dialog.dismiss();
    });
    await page.setContent('<!doctype html><html><body><div id="control"></div><div id="out"></div></body></html>');
    await page.addScriptTag({ content: harness });

    // The detector works: the same kind of markup inserted without the rebuild runs.
    await page.evaluate(() => {
      document.getElementById('control')!.innerHTML = '<img src="x:" onerror="alert(\'control\')">';
    });
    await expect.poll(() => dialogs.length, { timeout: 5000 }).toBe(1);
    await page.evaluate(() => document.getElementById('control')!.replaceChildren());

    const outcome = await page.evaluate(
      async ({ documents, vectors }) => {
        const out = document.getElementById('out')!;
        let rendered = 0;
        const failures: string[] = [];
        for (const [index, encoded] of documents.entries()) {
          const bytes = Uint8Array.from(atob(encoded), (c) => c.charCodeAt(0));
          const box = document.createElement('section');
          try {
            box.appendChild(await window.melloraDocx.renderDocx(bytes, document, new AbortController().signal));
            rendered += 1;
          } catch (error) {
            failures.push(`${vectors[index]}: ${(error as Error).message}`);
          }
          // The same vector as raw converter output.
          box.appendChild(window.melloraDocx.sanitizeDocxHtml(vectors[index], document));
          out.appendChild(box);
        }
        await new Promise((resolve) => setTimeout(resolve, 1500));

        const forbidden = out.querySelectorAll(
          'script, style, iframe, object, embed, link, meta, base, form, input, button, textarea, svg, math, template, noscript',
        ).length;
        const handlers = Array.from(out.querySelectorAll('*')).filter((element) =>
          Array.from(element.attributes).some((attribute) => attribute.name.toLowerCase().startsWith('on')),
        ).length;
        const badLinks = Array.from(out.querySelectorAll('a[href]'))
          .map((a) => a.getAttribute('href')!)
          .filter((href) => !/^(https?:|mailto:)/i.test(href) && !/^\/(?![/\\])/.test(href));
        const badImages = Array.from(out.querySelectorAll('img[src]'))
          .map((img) => img.getAttribute('src')!)
          .filter((src) => !/^data:image\//i.test(src));
        const elements = new Set(Array.from(out.querySelectorAll('*'), (element) => element.localName));
        return { rendered, failures, forbidden, handlers, badLinks, badImages, elements: [...elements].sort() };
      },
      { documents, vectors },
    );

    console.log(
      `wfuzz corpus: ${vectors.length} distinct vectors, ${outcome.rendered} rendered as DOCX previews ` +
        `(text, hyperlink target, picture description), ${vectors.length} rebuilt as raw markup; ` +
        `scripts run: ${dialogs.length - 1}; elements present: ${outcome.elements.join(' ')}`,
    );
    if (outcome.failures.length) console.log(`not rendered:\n${outcome.failures.slice(0, 20).join('\n')}`);

    expect(dialogs).toEqual(['control']);
    expect(outcome).toMatchObject({ forbidden: 0, handlers: 0, badLinks: [], badImages: [] });
    expect(outcome.rendered).toBe(vectors.length);
    await context.close();
  });
});
