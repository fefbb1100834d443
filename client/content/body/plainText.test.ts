import { describe, expect, it } from 'vitest';
import { exportCleanMarkdown, markdownPlainText } from './plainText';
import { removeMemoTags } from './memoTag';
import sharedCases from './plainTextCases.json';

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
