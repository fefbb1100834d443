import { beforeAll, describe, expect, it, vi } from 'vitest';
import { exportCleanMarkdown, loadPlainTextParser, markdownPlainText } from './plainText';
import { removeMemoTags } from './memoTag';
import sharedCases from './plainTextCases.json';

beforeAll(() => loadPlainTextParser());

describe('markdownPlainText', () => {
  it.each([
    ['styled text with a memo tag', '<span style="color: #c00000">红</span>字 @memo64(5rWL)', '红字'],
    ['blocks are separated by a space', '# 标题\n\n段落 **粗** *斜*\n\n- a\n- [x] b\n\n> 引用', '标题 段落 粗 斜 a b 引用'],
    ['code keeps its markup', '`<b>x</b>` and\n\n```\n<i>\n```', '<b>x</b> and <i>'],
    ['links give their text, images their alt', '[文件](/api/attachments/1) ![图](/x.png)', '文件 图'],
    ['unknown markup becomes a space', 'a<foo>b</foo>c', 'a b c'],
    ['markers say nothing', '<!-- ml:indent:2 -->\n正文\n\n<!-- tbl-geometry: {"cw":[[1]],"rh":[null]} -->\n\n| a |\n|---|\n| b |', '正文 | a | |---| | b |'],
    ['references decoded', 'a &amp; b &#x4e2d;', 'a & b 中'],
    ['cut-off span opening at the line start', 'style="color: #c00000">红</span>字', '红字'],
    ['not a span tail without a declaration', 'r: #c00000">红', 'r: #c00000">红'],
    ['a quote before the declaration', 'x\' color: #c00000">红</span>', '红'],
    ['line that is only a cut-off tail', 'e="font-size: 20px" data-default-style="true', ''],
    ['hash-quote before a span', "#'<span style=\"color: #c00000\">红</span>", '红'],
    ['unmatched closing tag', '红</span>字', '红字'],
    ['memo tag inside a fence is code', '```\n@memo64(5rWL)\n```', '@memo64(5rWL)'],
  ])('%s', (_name, md, expected) => {
    expect(markdownPlainText(md)).toBe(expected);
  });

  // The note service computes the same text for search from the same table.
  it.each(sharedCases.map((c) => [c.name, c.markdown, c.plain]))('shared with the service: %s', (_name, md, expected) => {
    expect(markdownPlainText(md)).toBe(expected);
  });

  it('applies the limit to the Markdown before reading', () => {
    expect(markdownPlainText('**abcdef**', 5)).toBe('**abc');
    expect(markdownPlainText('abc @memo64(5rWL)', 13)).toBe('abc');
    expect(markdownPlainText('a'.repeat(300), 180)).toHaveLength(180);
  });

  it('never leaves markup behind when a styled line is cut anywhere', () => {
    const line =
      '- [ ] <span style="color: #c00000; font-size: 20px" data-default-style="true" data-explicit-font-size="true">红色大字</span>普通' +
      '<span style="color: #4472c4">蓝<span style="font-size: 14px">小</span>色</span>**粗** @memo64(5rWL) 完';
    for (let n = 0; n <= line.length; n++) {
      const text = markdownPlainText(line, n);
      expect(text, `cut at ${n}: ${text}`).not.toMatch(/[<>"]|span|style|color|font-size|data-|memo64|#c00/);
    }
    expect(markdownPlainText(line)).toBe('红色大字普通蓝小色粗 完');
  });
});

describe('before the Markdown reader has loaded', () => {
  // A fresh copy of the module, whose reader is not loaded yet.
  async function freshPlainText() {
    vi.resetModules();
    return import('./plainText');
  }

  const WITHOUT_SYNTAX = [
    '今天记下一些想法：关于时间、阅读和散步。',
    'plain words, numbers 1.5 and 2026-01-05 at 09:30 (about $3 = 20%) @home',
    '  indented line\n\n\n    four spaces in\n\tand a tab  ',
    'hard break  \nnext line\u3000wide space\u00a0and no-break',
    'a - b, c.) d; e=f "quoted" \'single\' /path?q=1',
    '9999999999. too long for a list number',
    '',
  ];

  it('renders text without syntax exactly as the reader does', async () => {
    const fresh = await freshPlainText();
    const before = WITHOUT_SYNTAX.flatMap((md) => [fresh.markdownPlainText(md), fresh.markdownPlainText(md, 20)]);
    expect(fresh.plainTextParserReady()).toBe(false);
    await fresh.loadPlainTextParser();
    const after = WITHOUT_SYNTAX.flatMap((md) => [fresh.markdownPlainText(md), fresh.markdownPlainText(md, 20)]);
    expect(before).toEqual(after);
  });

  it('renders random text without syntax exactly as the reader does', async () => {
    const fresh = await freshPlainText();
    // Lines never start like a list item or a heading underline.
    const first = ['甲', 'a', 'Z', '9a', '（', '.', ':'];
    const rest = [...first, ' ', '  ', '\t', '-', '=', ')', '.', '(', '@', '$', '"', "'", '/', '%', '、', '1.'];
    let seed = 7;
    const pick = <T,>(list: T[]) => list[(seed = (seed * 48271) % 2147483647) % list.length];
    const texts = Array.from({ length: 300 }, () =>
      Array.from({ length: 1 + (seed % 4) }, () => pick(first) + Array.from({ length: 12 }, () => pick(rest)).join(''))
        .join(pick(['\n', '\n\n', '\n  '])),
    );
    const before = texts.map((md) => fresh.markdownPlainText(md));
    await fresh.loadPlainTextParser();
    texts.forEach((md, i) => expect(before[i], JSON.stringify(md)).toBe(fresh.markdownPlainText(md)));
  });

  it.each([
    ['heading', '# 标题', '标题'],
    ['list item', '- 第一项', '第一项'],
    ['numbered item', '1) 第一项', '第一项'],
    ['underlined heading', '标题\n---', '标题'],
    ['emphasis', '**粗**体', '粗体'],
    ['reference', 'a &amp; b', 'a & b'],
  ])('text with syntax (%s) is read exactly once the reader is in, and views are told', async (_name, md, exact) => {
    const fresh = await freshPlainText();
    (await import('../../core/firstScreen')).installFirstScreenDrawn(true);
    const told = vi.fn();
    const unsubscribe = fresh.subscribePlainTextParser(told);
    fresh.markdownPlainText(md); // starts loading the reader
    await vi.waitFor(() => expect(told).toHaveBeenCalledTimes(1));
    unsubscribe();
    expect(fresh.plainTextParserReady()).toBe(true);
    expect(fresh.markdownPlainText(md)).toBe(exact);
  });
  it('text with syntax on the first screen waits for that screen before the reader is fetched', async () => {
    const fresh = await freshPlainText();
    const screen = await import('../../core/firstScreen');
    screen.installFirstScreenDrawn(false);
    expect(fresh.markdownPlainText('# 标题')).toBe('标题');
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(fresh.plainTextParserReady()).toBe(false);
    screen.installFirstScreenDrawn(true);
    await vi.waitFor(() => expect(fresh.plainTextParserReady()).toBe(true));
  });
});

describe('exportCleanMarkdown', () => {
  it('removes markers, spans and memo tags outside code', () => {
    const md = [
      '<!-- ml:indent:2 -->',
      '  <!-- tbl-geometry: {"cw":[[160]],"rh":[null]} -->  ',
      '# <span style="color: #35483c" data-default-heading-style="true">标题</span>',
      '- [ ] 买菜 @memo64(5rWL) !p1',
      "#'<span style=\"color: #c00000\">红",
      '```',
      '<span style="color: #c00000">code</span> @memo64(5rWL)',
      '<!-- ml:indent:2 -->',
      '```',
      'tail <span style="color: #c0',
    ].join('\n');
    expect(exportCleanMarkdown(md)).toBe(
      [
        '# 标题',
        '- [ ] 买菜  !p1',
        '红',
        '```',
        '<span style="color: #c00000">code</span> @memo64(5rWL)',
        '<!-- ml:indent:2 -->',
        '```',
        'tail ',
      ].join('\n'),
    );
  });
});

describe('removeMemoTags', () => {
  it.each([
    ['a @memo64(5rWL)', 'a'],
    ['@memo64(5rWL) a', ' a'],
    ['a @memo64(5rWL) b', 'a  b'],
    ['a@memo64(5rWL)', 'a@memo64(5rWL)'],
    ['a @memo64(5rWL)b', 'a @memo64(5rWL)b'],
    ['a @memo64(_w)', 'a @memo64(_w)'], // not UTF-8
    ['a @memo64()', 'a'],
  ])('%s', (line, expected) => {
    expect(removeMemoTags(line)).toBe(expected);
  });
});
