// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { normalizePastedTables, parseLength, tableColumnWidths } from './pasteTables';

function table(html: string): Element {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  return doc.querySelector('table')!;
}

describe('lengths', () => {
  test.each([
    ['120', { px: 120 }],
    ['72pt', { px: 96 }],
    ['1pc', { px: 16 }],
    ['1in', { px: 96 }],
    ['2.54cm', { px: 96 }],
    ['25.4mm', { px: 96 }],
    ['50%', { percent: 50 }],
    ['auto', null],
    ['0', null],
  ])('%s', (text, expected) => {
    const got = parseLength(text);
    if (expected && 'px' in expected && got && 'px' in got) expect(got.px).toBeCloseTo(expected.px, 6);
    else expect(got).toEqual(expected);
  });
});

describe('foreign table widths', () => {
  test('column definitions first, then cell widths, then the rest of the table width', () => {
    const t = table(
      '<table style="width:600px"><colgroup><col style="width:100px"><col span="2"></colgroup>' +
        '<tr><td>a</td><td style="width:1in">b</td><td>c</td><td>d</td></tr></table>',
    );
    // 100 (col) + 96 (1in) and the remaining 404 px spread over the last two columns.
    expect(tableColumnWidths(t)).toEqual([100, 96, 202, 202]);
  });

  test('a wide cell spreads what its known columns leave over the unknown ones', () => {
    const t = table('<table><tr><td width="100">a</td><td>b</td><td>c</td></tr><tr><td colspan="3" width="400">all</td></tr></table>');
    expect(tableColumnWidths(t)).toEqual([100, 150, 150]);
  });

  test('percentages are taken of the table width; width lists are read too', () => {
    const t = table('<table width="500"><tr><td width="20%">a</td><td colwidth="150">b</td><td>c</td></tr></table>');
    expect(tableColumnWidths(t)).toEqual([100, 150, 250]);
  });

  test('widths go into the cells, sizing attributes and mso- styles go away, the first row becomes headers', () => {
    const html =
      '<table width="300" cellpadding="2" style="border-collapse:collapse;mso-yfti-tbllook:1184;color:red">' +
      '<tr style="height:20pt"><td width="100" style="width:75pt;mso-border-alt:solid">a</td><td>b</td></tr>' +
      '<tr><td>1</td><td>2</td></tr></table>';
    const out = new DOMParser().parseFromString(normalizePastedTables(html), 'text/html');
    const t = out.querySelector('table')!;
    expect(t.getAttribute('width')).toBeNull();
    expect(t.getAttribute('cellpadding')).toBeNull();
    expect(t.getAttribute('style')).toBe('color: red;');
    expect(out.querySelector('tr')!.getAttribute('style')).toBeNull();
    const first = [...out.querySelectorAll('tr')[0].children].map((c) => [c.tagName, c.getAttribute('colwidth'), c.getAttribute('style')]);
    expect(first).toEqual([
      ['TH', '100', null],
      ['TH', '200', null],
    ]);
    expect(out.querySelectorAll('tr')[1].children[0].tagName).toBe('TD');
  });

  test('tables copied from this editor are left as they are', () => {
    const html = '<table data-pm-slice="1 1 []"><tr><td colwidth="90" style="width:90px">a</td></tr></table>';
    const out = new DOMParser().parseFromString(normalizePastedTables(html), 'text/html');
    expect(out.querySelector('td')!.getAttribute('style')).toBe('width:90px');
    expect(out.querySelector('th')).toBeNull();
  });

  test('markup without a table is untouched', () => {
    expect(normalizePastedTables('<p>hi</p>')).toBe('<p>hi</p>');
  });
});
