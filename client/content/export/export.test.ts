import { readFileSync } from 'node:fs';
import path from 'node:path';
import { unzipSync, strFromU8 } from 'fflate';
import { beforeEach, describe, expect, it } from 'vitest';
import { defaultHeadingNumbering } from '../../core/preferences';
import { exportCleanMarkdown } from '../body/plainText';
import { buildDocx } from './docxExport';
import { exportFileName, prepareExport, type ExportNote } from './exportDocument';
import {
  ExportFontKeeper,
  FONT_DIGEST_MESSAGE,
  FONT_LOAD_FAILED_MESSAGE,
  FONT_UNAVAILABLE_MESSAGE,
  sha256Hex,
} from './fontLoader';
import { headingNumberer } from './headingNumbers';
import type { ImageSources } from './images';
import { buildPdf } from './pdfExport';
import { buildExportFile } from './runExport';
import { png } from './testing/png';

const FONT_FILE = path.resolve(__dirname, '../../../assets/export-fonts/Sans2.004/NotoSansCJKsc-Regular.otf');

const IMAGE_ID = '0b7a2c55-6e0f-4d0e-9a55-1f2e3d4c5b6a';
const WEBP_ID = '1b7a2c55-6e0f-4d0e-9a55-1f2e3d4c5b6a';
const GIF_ID = '2b7a2c55-6e0f-4d0e-9a55-1f2e3d4c5b6a';

/** The service's answers for the test images; sizes are read from the bytes' headers. */
function imageSources(width = 1000, height = 500): ImageSources {
  const answers: Record<string, { type: string; bytes: Uint8Array }> = {
    [IMAGE_ID]: { type: 'image/png; charset=binary', bytes: png(width, height) },
    [WEBP_ID]: { type: 'image/webp', bytes: new Uint8Array([1, 2, 3]) },
    [GIF_ID]: { type: 'image/gif', bytes: new Uint8Array([0x47, 0x49, 0x46]) },
  };
  return {
    fetch: async (url) => {
      const answer = answers[url.split('/').pop() ?? ''];
      if (!answer) return new Response('', { status: 404 });
      return new Response(answer.bytes as BodyInit, { headers: { 'Content-Type': answer.type } });
    },
    decodeSize: async (bytes, type) => {
      if (type === 'image/png') return { width: new DataView(bytes.buffer).getUint32(16), height: new DataView(bytes.buffer).getUint32(20) };
      if (type === 'image/webp' || type === 'image/gif') return { width: 200, height: 100 };
      return null;
    },
  };
}

const BODY = [
  '# 第一章',
  '',
  '<!-- ml:indent:2 -->',
  '<span style="color: #c00000" data-default-style="true">今天天气很好</span>，写点笔记 @memo64(5rWL)',
  '',
  '1. 第一项',
  '2. 第二项',
  '',
  '- [x] 完成的任务',
  '- [ ] 未完成的任务',
  '',
  `![截图](/api/attachments/${IMAGE_ID})`,
  '',
  `![动图](/api/attachments/${GIF_ID}) ![新图](/api/attachments/${WEBP_ID})`,
  '',
  '<!-- tbl-geometry: {"cw":[null,null],"rh":[null,null],"m":[[0,0,1,2]]} -->',
  '',
  '| 合并表头 |     |',
  '| --- | --- |',
  '| 甲 | 乙 |',
  '',
  '# 第二章',
  '',
  '```',
  '<!-- ml:indent:1 -->',
  '  代码',
  '```',
].join('\n');

const NOTE: ExportNote = { title: '项目/计划', bodyMarkdown: BODY, headingNumbering: null };

function docxParts(bytes: Uint8Array): Record<string, Uint8Array> {
  return unzipSync(bytes);
}

describe('export file names and Markdown', () => {
  it.each([
    ['项目/计划', 'pdf', '计划.pdf'],
    ['  ', 'docx', '未命名笔记.docx'],
    ['a\\b', 'markdown', 'b.md'],
  ] as const)('%s as %s is named %s', (title, format, name) => {
    expect(exportFileName(title, format)).toBe(name);
  });

  it('writes the export cleaning of the body, fenced code untouched', async () => {
    const file = await buildExportFile(NOTE, 'markdown');
    const text = new TextDecoder().decode(file.bytes);
    expect(text).toBe(exportCleanMarkdown(BODY));
    expect(text).not.toContain('<span');
    expect(text).not.toContain('tbl-geometry');
    expect(text).not.toContain('@memo64');
    expect(text).toContain('今天天气很好，写点笔记');
    expect(text).toContain('```\n<!-- ml:indent:1 -->\n  代码\n```');
    expect(file).toMatchObject({ filename: '计划.md', type: 'text/markdown' });
  });
});

describe('heading numbers', () => {
  it('numbers level 1 in Chinese and resets deeper counters', () => {
    const numbering = defaultHeadingNumbering();
    numbering.h1 = { enabled: true, style: 'chinese', format: '{n}、' };
    numbering.h2 = { enabled: true, style: 'decimal', format: '{n}.' };
    const next = headingNumberer(numbering);
    expect([1, 2, 1, 2, 2, 4, 1].map(next)).toEqual(['一、 ', '1. ', '二、 ', '1. ', '2. ', '', '三、 ']);
  });

  it('gives nothing without numbering', () => {
    expect(headingNumberer(null)(1)).toBe('');
  });
});

describe('DOCX export', () => {
  it('has the ordered-list numbering, a merged cell and the image scaled to 440 px', async () => {
    const input = await prepareExport(NOTE, { images: imageSources(), pageAddress: 'https://notes.example/' });
    const parts = docxParts(await buildDocx(input));
    const numbering = strFromU8(parts['word/numbering.xml']);
    const document = strFromU8(parts['word/document.xml']);

    // One abstract numbering with nine decimal levels, indented 720 × (level + 1) with 360 hanging.
    for (let level = 0; level < 9; level++) {
      expect(numbering).toMatch(
        new RegExp(`<w:lvl w:ilvl="${level}"[^>]*>.*?<w:numFmt w:val="decimal"/>.*?<w:lvlText w:val="%${level + 1}."/>.*?<w:ind w:left="${720 * (level + 1)}" w:hanging="360"/>`),
      );
    }
    expect(document).toMatch(/<w:numPr><w:ilvl w:val="0"\/><w:numId w:val="\d+"\/><\/w:numPr>/);
    expect(document).toContain('<w:gridSpan w:val="2"/>');
    expect(document).toContain('<w:tblHeader/>');
    expect(document).toContain('☑ ');
    expect(document).toContain('☐ ');
    expect(document).toContain('今天天气很好');
    expect(document).not.toContain('span');
    // 440 × 220 px in EMU (9525 per pixel): the 1000 × 500 image scaled by 0.44.
    expect(document).toContain(`cx="${440 * 9525}" cy="${220 * 9525}"`);
    const media = Object.keys(parts).filter((name) => name.startsWith('word/media/'));
    expect(media).toHaveLength(2); // the PNG and the GIF; the WebP becomes a link
    expect(document).toContain('新图');
    expect(strFromU8(parts['word/_rels/document.xml.rels'])).toContain(`/api/attachments/${WEBP_ID}`);
    const settings = strFromU8(parts['word/document.xml']);
    expect(settings).toMatch(/<w:pgSz w:w="11906" w:h="16838"/);
    expect(strFromU8(parts['word/styles.xml'])).toContain('Microsoft YaHei');
  });

  it('keeps a narrow image at its size and links a pasted image that is still a data address', async () => {
    const note = { ...NOTE, bodyMarkdown: `![截图](/api/attachments/${IMAGE_ID})\n\n![粘贴的图片](data:image/png;base64,iVBORw0KGgo=)` };
    const input = await prepareExport(note, { images: imageSources(300, 120), pageAddress: 'https://notes.example/' });
    const document = strFromU8(docxParts(await buildDocx(input))['word/document.xml']);
    expect(document).toContain(`cx="${300 * 9525}" cy="${120 * 9525}"`);
    expect(document).toContain('粘贴的图片');
  });
});

describe('PDF export', () => {
  const font = new Uint8Array(readFileSync(FONT_FILE));

  async function readBack(bytes: Uint8Array): Promise<{ text: string; title: unknown }> {
    const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
    const document = await pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false, verbosity: 0, useWorkerFetch: false }).promise;
    try {
      const texts: string[] = [];
      for (let n = 1; n <= document.numPages; n++) {
        const content = await (await document.getPage(n)).getTextContent();
        texts.push(content.items.map((item) => ('str' in item ? item.str : '')).join(''));
      }
      const { info } = await document.getMetadata();
      return { text: texts.join('\n'), title: (info as { Title?: unknown }).Title };
    } finally {
      await document.destroy();
    }
  }

  it('holds the Chinese title and body in an embedded NotoSansCJKsc subset', async () => {
    const numbering = defaultHeadingNumbering();
    numbering.h1 = { enabled: true, style: 'chinese', format: '{n}、' };
    const input = await prepareExport({ ...NOTE, headingNumbering: numbering }, { images: imageSources(), pageAddress: 'https://notes.example/' });
    const bytes = await buildPdf(input, font);
    const { text, title } = await readBack(bytes);
    expect(title).toBe('项目/计划');
    expect(text).toContain('项目/计划');
    expect(text).toContain('今天天气很好，写点笔记');
    expect(text).toContain('二、 第二章');
    expect(text).toContain('[x] 完成的任务');
    expect(text).toContain('[新图]');
    const raw = new TextDecoder('latin1').decode(bytes);
    expect(raw).toMatch(/\/BaseFont \/[A-Z]{6}\+NotoSansCJKsc-Regular/);
    expect(raw).toContain('/Subtype /Image');
    // A subset, not the 16 MB font.
    expect(bytes.length).toBeLessThan(1_000_000);
  });
});

describe('export font loading', () => {
  // Each case loads through a keeper of its own, as a freshly opened page would.
  let keeper = new ExportFontKeeper();
  beforeEach(() => {
    keeper = new ExportFontKeeper();
  });

  const good = new Uint8Array([1, 2, 3, 4]);

  class MemoryCache {
    entries = new Map<string, Response>();
    async match(url: string) {
      return this.entries.get(url)?.clone();
    }
    async put(url: string, response: Response) {
      this.entries.set(url, response);
    }
  }

  function memoryCaches(cache: MemoryCache): CacheStorage {
    return { open: async () => cache } as unknown as CacheStorage;
  }

  it('fetches, verifies and caches the font; the next load reads the cache', async () => {
    const digest = await sha256Hex(good);
    const cache = new MemoryCache();
    const fetched: string[] = [];
    const fetchFont = async (url: string) => {
      fetched.push(url);
      return new Response(good as BodyInit);
    };
    const sources = { origin: 'https://notes.example', fetch: fetchFont, caches: memoryCaches(cache), expectedDigest: digest };
    expect(await keeper.font(sources)).toEqual(good);
    expect(fetched).toEqual(['https://notes.example/export-fonts/Sans2.004/NotoSansCJKsc-Regular.otf']);
    expect(cache.entries.get(fetched[0])?.headers.get('Content-Type')).toBe('font/otf');
    keeper = new ExportFontKeeper();
    expect(await keeper.font(sources)).toEqual(good);
    expect(fetched).toHaveLength(1);
  });

  it.each([
    ['a refused answer', async () => new Response('', { status: 404 }), FONT_UNAVAILABLE_MESSAGE],
    ['a substituted file', async () => new Response(new Uint8Array([9]) as BodyInit), FONT_DIGEST_MESSAGE],
    ['a network failure', async () => Promise.reject(new TypeError('Failed to fetch')), FONT_LOAD_FAILED_MESSAGE],
  ])('stops on %s and tries again next time', async (_name, fetchFont, message) => {
    const digest = await sha256Hex(good);
    const sources = { origin: 'https://notes.example', fetch: fetchFont, caches: undefined, expectedDigest: digest };
    await expect(keeper.font(sources)).rejects.toThrow(message);
    await expect(keeper.font({ ...sources, fetch: async () => new Response(good as BodyInit) })).resolves.toEqual(good);
  });

  it('checks against the digest of the font the build ships', async () => {
    expect(await sha256Hex(new Uint8Array(readFileSync(FONT_FILE)))).toBe(__EXPORT_FONT_SHA256__);
  });
});
