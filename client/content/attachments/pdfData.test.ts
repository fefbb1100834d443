import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { pdfDataFactory } from './pdfData';
import { makePdf } from './testing/pdfFixtures';

const repo = path.resolve(__dirname, '../../..');

/** The build's copy of a file, read from the package it comes from. */
async function readBuilt(url: string): Promise<Uint8Array> {
  const clean = url.split('?')[0];
  const file = clean.startsWith('/@fs/') ? clean.slice('/@fs'.length) : path.join(repo, clean);
  return new Uint8Array(await readFile(file));
}

async function pageText(options: Record<string, unknown>): Promise<string> {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const document = await pdfjs.getDocument({ data: makePdf({ chinese: '今天' }), isEvalSupported: false, verbosity: 0, ...options }).promise;
  try {
    const content = await (await document.getPage(1)).getTextContent();
    return content.items.map((item) => ('str' in item ? item.str : '')).join('');
  } finally {
    await document.destroy();
  }
}

describe('PDF renderer data files', () => {
  it.each([
    { name: 'with the bundled character maps', options: () => ({ BinaryDataFactory: pdfDataFactory(undefined, readBuilt), useWorkerFetch: false }), text: '今天' },
    { name: 'without them (the text is lost)', options: () => ({ useWorkerFetch: false }), text: '' },
  ])('reads CJK text in a font the file does not embed $name', async ({ options, text }) => {
    expect(await pageText(options())).toBe(text);
  });

  it('bundles the maps, fonts and decoders the renderer names', async () => {
    const Factory = pdfDataFactory(undefined, async (url) => new TextEncoder().encode(url));
    const data = new Factory();
    for (const [kind, filename] of [
      ['cMapUrl', 'UniGB-UCS2-H.bcmap'],
      ['cMapUrl', 'Adobe-GB1-UCS2.bcmap'],
      ['cMapUrl', 'UniCNS-UTF16-H.bcmap'],
      ['standardFontDataUrl', 'FoxitSerif.pfb'],
      ['standardFontDataUrl', 'LiberationSans-Regular.ttf'],
      ['wasmUrl', 'openjpeg.wasm'],
    ] as const) {
      expect(new TextDecoder().decode(await data.fetch({ kind, filename }))).toContain(filename);
    }
  });

  it.each(['constructor', '__proto__', '../../package.json', 'UniGB-UCS2-H', 'nothing.bcmap'])(
    'refuses a name it does not hold: %s',
    async (filename) => {
      const Factory = pdfDataFactory(undefined, async () => new Uint8Array());
      await expect(new Factory().fetch({ kind: 'cMapUrl', filename })).rejects.toThrow('PDF data not bundled');
    },
  );
});
