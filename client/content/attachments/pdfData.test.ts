import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, expect, it } from 'vitest';
import { pdfDataFactory } from './pdfData';

const repo = path.resolve(__dirname, '../../..');

/** The build's copy of a file, read from the package it comes from. */
async function readBuilt(url: string): Promise<Uint8Array> {
  const clean = url.split('?')[0];
  const file = clean.startsWith('/@fs/') ? clean.slice('/@fs'.length) : path.join(repo, clean);
  return new Uint8Array(await readFile(file));
}

/**
 * A one-page PDF whose text is set in a CJK font the file does not embed,
 * encoded through a predefined character map: readable only with the map.
 */
function cjkPdf(): Uint8Array {
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    null,
    '<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /UniGB-UCS2-H /DescendantFonts [6 0 R] >>',
    '<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 4 >> /FontDescriptor 7 0 R >>',
    '<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >>',
  ];
  // 今天 as UCS-2 code units.
  const stream = 'BT /F1 24 Tf 20 40 Td <4ECA5929> Tj ET';
  objects[3] = `<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`;
  let pdf = '%PDF-1.4\n';
  const offsets: number[] = [];
  objects.forEach((body, i) => {
    offsets.push(pdf.length);
    pdf += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = pdf.length;
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const offset of offsets) pdf += `${String(offset).padStart(10, '0')} 00000 n \n`;
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(pdf);
}

async function pageText(options: Record<string, unknown>): Promise<string> {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const document = await pdfjs.getDocument({ data: cjkPdf(), isEvalSupported: false, verbosity: 0, ...options }).promise;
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
