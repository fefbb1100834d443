import { describe, expect, it } from 'vitest';
import type { Node as PMNode } from '@tiptap/pm/model';
import { markdownToDoc } from './reader';
import { docToMarkdown } from './writer';
import { bodySchema } from './schema';

const rw = (md: string) => docToMarkdown(markdownToDoc(md));

// Reads and writes `md`; the result must be `expected` (default: unchanged),
// and a second read and write must change nothing.
function same(md: string, expected = md): void {
  const once = rw(md);
  expect(once).toBe(expected);
  expect(rw(once)).toBe(once);
}

const GEO_TABLE = '| ab  |     |\n| --- | --- |\n| c   | d   |\n';

describe('read → write', () => {
  const cases: [name: string, md: string, expected?: string][] = [
    // indentation
    ['indent marker above a paragraph', '<!-- ml:indent:3 -->\nhello'],
    ['indent 9 is no indent', '<!-- ml:indent:9 -->\nhello', 'hello'],
    ['indent 0 and junk are no indent', '<!-- ml:indent: x -->\nhello\n\n<!-- ml:indent:0 -->\nworld', 'hello\n\nworld'],
    ['indent marker on heading and lists', '<!-- ml:indent:2 -->\n# h\n\n<!-- ml:indent:1 -->\n- a\n\n<!-- ml:indent:8 -->\n1. b\n\n<!-- ml:indent:4 -->\n- [ ] t\n\n'],
    ['indent marker consumed by an image paragraph', '<!-- ml:indent:2 -->\n![a](b)\n\nnext', '![a](b)\n\nnext'],
    // empty paragraphs
    ['three empty paragraphs between text', 'a\n\n\n\n&nbsp;\n\n&nbsp;\n\nb'],
    ['nbsp paragraph', 'a\n\n\u00a0\n\nb', 'a\n\n\n\nb'],
    ['one empty paragraph between text', 'a\n\n\n\nb'],
    ['empty paragraph at the end', 'a\n\n'],
    ['empty document', ''],
    // tasks and lists
    ['task item with capital X', '- [X] done', '- [x] done\n\n'],
    ['task list nested in task list', '- [ ] a\n  - [x] b\n- [ ] c\n\n'],
    ['empty task item', '- [ ] \n- [x] b\n\n'],
    ['mixed bullet and task items', '- a\n- [ ] b', '- a\n\n- [ ] b\n\n'],
    ['ordered list numbering from start', '3. a\n1. b\n9. c', '3. a\n4. b\n5. c\n\n'],
    ['ordered list with further paragraph', '1. a\n\n   more\n2. b\n\n'],
    ['ten items widen the prefix', Array.from({ length: 10 }, (_, i) => `${i + 1}. x`).join('\n') + '\n\n  ', undefined],
    ['bullet item with code block', '- a\n  ```\n  x\n\n  y\n  ```\n\n'],
    ['nested ordered list not starting at 1', '- a\n\n  2. b\n\n'],
    ['rule inside an item', '- a\n\n  ---\n\n'],
    ['item starting with a list', '- - a', '- &nbsp;\n  - a\n\n'],
    ['empty first paragraph before a further paragraph', '1. &nbsp;\n\n   a\n\n'],
    // inline
    ['typed emphasis is not escaped', '*note*'],
    ['all inline marks', '*i* **b** ++u++ ~~s~~ `c` [l](http://x "t")'],
    ['nested emphasis', '*a **b** c*'],
    ['bold around a link', '**[a](u) b**'],
    ['code span with backticks', '`` a`b ``', '``a`b``'],
    ['code span starting with a backtick', '`` `a ``'],
    ['code span with spaces at both ends', '`  a  `'],
    ['hard break', 'a  \nb'],
    ['backslash hard break', 'a\\\nb', 'a  \nb'],
    ['soft line break kept', 'a\nb'],
    ['references', '&copy; &amp; &#65; &#x4e2d; &lt;&gt;&quot;', '&copy; & A 中 <>"'],
    ['known raw markup', '<u>u</u> <strong>b</strong> <em>i</em> <del>s</del>', '++u++ **b** *i* ~~s~~'],
    ['br tag', 'a<br>b', 'a  \nb'],
    ['unknown markup stays text', '<foo>x</foo> <span class="a">y</span>'],
    ['tags named like object members stay text', '<constructor>x</constructor> <tostring>y</tostring>'],
    ['unclosed known tag stays text', '<u>x'],
    ['html block stays text', '<div>\nx\n</div>'],
    ['link with spaces in address', '[a](<b c>)'],
    ['javascript link stays text', '[a](javascript:alert(1))'],
    ['autolink', '<http://a.b>', '[http://a.b](http://a.b)'],
    ['non-ASCII address kept as written', '[a](http://例子.com/路径)'],
    // text-style spans
    ['colour lower-cased', '<span style="color: #FFAA00">x</span>', '<span style="color: #ffaa00">x</span>'],
    ['size not in list is no span', '<span style="font-size: 13px">y</span>'],
    ['colour and size with flags', '<span style="color: #526057; font-size: 20px" data-default-style="true">今天</span>'],
    ['size alone is explicit', "<span style='font-size:20px'>x</span>", '<span style="font-size: 20px" data-explicit-font-size="true">x</span>'],
    ['all three flags', '<span style="color: #000000" data-default-style=\'true\' data-default-heading-style="true" data-explicit-font-size="true">x</span>', '<span style="color: #000000" data-default-style="true" data-default-heading-style="true" data-explicit-font-size="true">x</span>'],
    ['nested spans: inner wins', '<span style="color: #111111">a<span style="color: #222222">b</span>c</span>', '<span style="color: #111111">a</span><span style="color: #222222">b</span><span style="color: #111111">c</span>'],
    ['invalid inner span counts for nesting', '<span style="color: #111111">a<span>b</span>c</span>', '<span style="color: #111111">a<span>b</span>c</span>'],
    ['unclosed span stays text', '<span style="color: #111111">a'],
    ['span across emphasis', '**<span style="color: #111111">a</span> b**'],
    ['colour inside a heading', '# <span style="color: #111111">t</span>\n\n'],
    // blocks
    ['blockquote with two paragraphs', '> q\n>\n> r\n\n'],
    ['blockquote with empty paragraph', '> a\n>\n> &nbsp;\n\n'],
    ['fenced code', '```js\ncode\n```\n\n'],
    ['code holding a fence', '````\n```\n````\n\n'],
    ['empty code block', '```\n\n```\n\n'],
    ['setext heading', 'T\n=', '# T\n\n'],
    ['image block with title', '![alt](/api/attachments/x "t")\n\n'],
    ['image inside a paragraph splits it', 'a ![i](s) b', 'a\n\n![i](s)\n\nb'],
    ['data image kept', '![粘贴的图片](data:image/png;base64,AAAA)\n\n'],
    ['hard break in heading', '# a<br>b\n\n'],
    ['horizontal rule', 'a\n\n---\n\nb'],
    ['text that looks like a reference definition stays', '\\[foo]: /url "t"', '\\[foo]: /url "t"'],
    ['two bullet lists stay two lists', '- a\n\n<!-- -->\n\n- b', '- a\n\n<!-- -->\n\n- b\n\n'],
    ['second list of the same kind uses the other marker', '1. a\n2) b', '1. a\n\n2) b\n\n'],
    ['brackets in link text', '[a\\]b](u)'],
    ['backslash in an address', '<http://a/\\b>', '[http://a/\\\\b](http://a/\\\\b)'],
    // found by the property test
    ['indented empty paragraph', '<!-- ml:indent:2 -->\n&nbsp;\n\nnext'],
    ['empty first item before a nested list after text', '- a\n\n  - \n  - b\n\n'],
    ['emphasis ending before white space', '~~++a++~~ ++a++'],
    ['hard break inside bold', '**a  \nb**'],
    // tables
    ['table without geometry', '| a | b |\n|:--|--:|\n| c | d |', '\n| a   | b   |\n| :-- | --: |\n| c   | d   |\n\n\n'],
    ['centre alignment', '| a |\n|:-:|\n| c |', '\n| a   |\n| :-: |\n| c   |\n\n\n'],
    ['cell with pipe and line break', '| x |\n|---|\n| a\\|b<br>c |', '\n| x         |\n| --------- |\n| a\\|b<br>c |\n\n\n'],
    ['pipe in code in a cell', '| x |\n|---|\n| `a\\|b` |', '\n| x      |\n| ------ |\n| `a\\|b` |\n\n\n'],
    ['merge restored', `<!-- tbl-geometry: {"cw":[[160,72]],"rh":[null,48],"m":[[0,0,1,2]],"x":24} -->\n\n\n${GEO_TABLE}\n\n`],
    ['merge refused when the covered cell has text', '<!-- tbl-geometry: {"cw":[null,null],"rh":[null,null],"m":[[0,0,1,2]]} -->\n\n| ab | x |\n| --- | --- |\n| c | d |', '\n| ab  | x   |\n| --- | --- |\n| c   | d   |\n\n\n'],
    ['invalid geometry JSON ignored', '<!-- tbl-geometry: {oops -->\n\n| a |\n|---|', '\n| a   |\n| --- |\n\n\n'],
    ['geometry alignment', '<!-- tbl-geometry: {"cw":[null,null],"rh":[null,null],"al":["center",null]} -->\n\n| a | b |\n|---|---|\n| c | d |', '<!-- tbl-geometry: {"cw":[null,null],"rh":[null,null],"al":["center",null]} -->\n\n\n| a   | b   |\n| --- | --- |\n| c   | d   |\n\n\n'],
    ['offset limited', '<!-- tbl-geometry: {"cw":[],"rh":[],"x":99999} -->\n\n| a |\n|---|', '<!-- tbl-geometry: {"cw":[null],"rh":[null],"x":2000} -->\n\n\n| a   |\n| --- |\n\n\n'],
    ['row span merge', '<!-- tbl-geometry: {"cw":[null,null],"rh":[null,null,null],"m":[[1,0,2,1]]} -->\n\n| a | b |\n|---|---|\n| c | d |\n|  | e |', '<!-- tbl-geometry: {"cw":[null,null],"rh":[null,null,null],"m":[[1,0,2,1]]} -->\n\n\n| a   | b   |\n| --- | --- |\n| c   | d   |\n|     | e   |\n\n\n'],
  ];
  it.each(cases)('%s', (_name, md, expected) => {
    if (expected === undefined && md.endsWith('\n\n  ')) {
      const out = rw(md);
      expect(rw(out)).toBe(out);
      expect(out).toContain('10. x');
      return;
    }
    same(md, expected);
  });
});

describe('document details', () => {
  const s = bodySchema();
  const read = (md: string) => {
    const doc = markdownToDoc(md);
    doc.check();
    return doc;
  };
  const first = (doc: PMNode) => doc.firstChild!;

  it('gives an indent to the block after the marker only', () => {
    const doc = read('<!-- ml:indent:3 -->\nhello\n\nworld');
    expect(doc.child(0).attrs.indent).toBe(3);
    expect(doc.child(1).attrs.indent).toBe(0);
  });

  it('ends every document with a paragraph', () => {
    for (const md of ['- a', '```\nx\n```', '| a |\n|---|', '![a](b)', '']) {
      expect(read(md).lastChild!.type.name).toBe('paragraph');
    }
  });

  it('reads a checked task item and a plain one', () => {
    const list = first(read('- [X] done\n- [ ] open'));
    expect(list.type.name).toBe('taskList');
    expect([list.child(0).attrs.checked, list.child(1).attrs.checked]).toEqual([true, false]);
    expect(list.child(0).textContent).toBe('done');
  });

  it('reads text-style span attributes and drops invalid ones', () => {
    const p = first(read('<span style="color: #FFAA00; font-size: 20px" data-default-style="true">x</span><span style="font-size: 13px">y</span>'));
    const mark = p.child(0).marks.find((m) => m.type.name === 'textColor')!;
    expect(mark.attrs).toEqual({ color: '#ffaa00', fontSize: 20, defaultStyle: true, defaultHeadingStyle: false, explicitFontSize: false });
    expect(p.child(1).text).toBe('<span style="font-size: 13px">y</span>');
  });

  it('restores a merged header cell with widths, heights and offset', () => {
    const table = first(read(`<!-- tbl-geometry: {"cw":[[160,72]],"rh":[null,48],"m":[[0,0,1,2]],"x":24} -->\n\n${GEO_TABLE}`));
    expect(table.attrs.offsetX).toBe(24);
    expect(table.child(0).childCount).toBe(1);
    expect(table.child(0).child(0).attrs).toMatchObject({ colspan: 2, rowspan: 1, colwidth: [160, 72] });
    expect(table.child(1).attrs.minHeight).toBe(48);
  });

  it('writes a merged first row as a full table with its geometry', () => {
    const cell = (type: 'tableHeader' | 'tableCell', text: string, attrs = {}) =>
      s.nodes[type].create(attrs, s.nodes.paragraph.create(null, text ? s.text(text) : null));
    const table = s.nodes.table.create(null, [
      s.nodes.tableRow.create(null, [cell('tableHeader', 'ab', { colspan: 2 })]),
      s.nodes.tableRow.create(null, [cell('tableCell', 'c'), cell('tableCell', 'd')]),
    ]);
    const md = docToMarkdown(s.nodes.doc.create(null, [table, s.nodes.paragraph.create()]));
    expect(md).toBe(`<!-- tbl-geometry: {"cw":[null],"rh":[null,null],"m":[[0,0,1,2]]} -->\n\n\n${GEO_TABLE}\n\n`);
    const back = first(read(md));
    expect(back.child(0).child(0).attrs.colspan).toBe(2);
  });

  it('writes a table without header cells under an empty header row', () => {
    const cell = (text: string, attrs = {}) => s.nodes.tableCell.create(attrs, s.nodes.paragraph.create(null, s.text(text)));
    const table = s.nodes.table.create(null, [
      s.nodes.tableRow.create(null, [cell('a', { colspan: 2, colwidth: [80, 90] })]),
      s.nodes.tableRow.create({ minHeight: 30 }, [cell('c'), cell('d')]),
    ]);
    const md = docToMarkdown(s.nodes.doc.create(null, [table, s.nodes.paragraph.create()]));
    const back = first(read(md));
    expect(back.childCount).toBe(3);
    expect(back.child(1).child(0).attrs.colspan).toBe(2);
    expect(back.child(2).attrs.minHeight).toBe(30);
    expect(back.child(0).child(0).attrs.colwidth).toEqual([80]);
    expect(rw(md)).toBe(md);
  });
});
