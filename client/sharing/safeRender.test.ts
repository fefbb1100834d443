// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { allowedAddress, renderSharedNote } from './safeRender';

function render(markdown: string): HTMLDivElement {
  const div = document.createElement('div');
  div.innerHTML = renderSharedNote(markdown);
  return div;
}

describe('renderSharedNote', () => {
  it.each([
    ['a script element written in the Markdown', '<script>alert(1)</script>', 'script', '<script>alert(1)</script>'],
    ['an inline frame', 'x <iframe src="https://evil.example"></iframe>', 'iframe', '<iframe src="https://evil.example">'],
    ['an image with an event attribute', '<img src=x onerror=alert(1)>', 'img', '<img src=x onerror=alert(1)>'],
    ['an svg', '<svg onload=alert(1)>', 'svg', '<svg onload=alert(1)>'],
  ])('shows %s as text, not as an element', (_what, markdown, tag, text) => {
    const out = render(markdown);
    expect(out.querySelector(tag)).toBeNull();
    expect(out.textContent).toContain(text);
  });

  it.each([
    ['an external address', '![外部](https://evil.example/a.png)'],
    ['a data address', '![数据](data:image/png;base64,AAAA)'],
  ])('shows an image with %s as its alternative text', (_what, markdown) => {
    const out = render(markdown);
    expect(out.querySelector('img')).toBeNull();
    expect(out.textContent?.trim()).toMatch(/外部|数据/);
  });

  it('keeps an image whose object address occurs in the body', () => {
    const out = render('![图](blob:http://127.0.0.1/abc "标题")');
    const img = out.querySelector('img')!;
    expect(img.getAttribute('src')).toBe('blob:http://127.0.0.1/abc');
    expect(img.getAttribute('alt')).toBe('图');
    expect(img.getAttribute('title')).toBe('标题');
    expect(img.getAttribute('loading')).toBe('lazy');
  });

  it.each([
    ['javascript:alert(1)'],
    ['JaVaScRiPt:alert(1)'],
    ['java&#9;script:alert(1)'],
    ['data:text/html,<script>alert(1)</script>'],
    ['vbscript:msgbox(1)'],
  ])('keeps the text of a link to %s but not its address', (href) => {
    const out = render(`[点我](${href})`);
    expect(out.textContent).toContain('点我');
    for (const a of Array.from(out.querySelectorAll('a'))) expect(a.hasAttribute('href')).toBe(false);
  });

  it('keeps web and mail links, opening them without opener or referrer', () => {
    const out = render('[网](https://example.com/a) [信](mailto:a@example.com) [锚](#top)');
    const links = Array.from(out.querySelectorAll('a'));
    expect(links.map((a) => a.getAttribute('href'))).toEqual(['https://example.com/a', 'mailto:a@example.com', '#top']);
    expect(links[0].getAttribute('target')).toBe('_blank');
    expect(links[0].getAttribute('rel')).toBe('noopener noreferrer');
  });

  it('keeps only a valid colour and an allowed size of a text-style span', () => {
    const out = render('<span style="color: #FF0000; font-size: 24px">红</span> <span style="font-size: 25px; color: red">否</span>');
    const spans = Array.from(out.querySelectorAll('span'));
    expect(spans[0].getAttribute('style')).toBe('color: #ff0000; font-size: 24px');
    // Neither value valid: no text-style span, so the raw markup stays text.
    expect(spans.length).toBe(1);
    expect(out.textContent).toContain('<span style="font-size: 25px; color: red">否</span>');
  });

  it.each([
    ['before a paragraph', '<!-- ml:indent:2 -->\n正文', 'p', '4em'],
    ['before a heading', '<!-- ml:indent:1 -->\n# 标题', 'h1', '2em'],
    ['before a list', '<!-- ml:indent:2 -->\n- 项', 'ul', '5.8em'],
    ['past an empty paragraph', '<!-- ml:indent:3 -->\n\n正文', 'p', '6em'],
  ])('applies an indentation marker %s', (_what, markdown, tag, indent) => {
    const el = render(markdown).querySelector(tag) as HTMLElement;
    expect(el.style.marginInlineStart).toBe(indent);
  });

  it('ignores an indentation level above 8 and leaves no placeholder', () => {
    const out = render('<!-- ml:indent:9 -->\n正文');
    expect((out.querySelector('p') as HTMLElement).style.marginInlineStart).toBe('');
    expect(out.querySelector('span')).toBeNull();
    expect(out.textContent).not.toContain('ml:indent');
  });

  const table = '| a | b |\n| --- | --- |\n| c |  |\n| d | e |';
  it('applies a merge whose covered cells are empty', () => {
    const out = render(`<!-- tbl-geometry: {"cw":[[100,200]],"m":[[1,0,1,2]],"al":[null,"center"]} -->\n${table}`);
    const rows = out.querySelectorAll('tr');
    expect(rows[1].querySelectorAll('td').length).toBe(1);
    expect(rows[1].querySelector('td')!.getAttribute('colspan')).toBe('2');
    expect(out.querySelectorAll('col').length).toBe(2);
    expect(rows[2].querySelectorAll('td')[1].getAttribute('align')).toBe('center');
  });

  it('ignores a merge whose covered cells hold text, keeping every cell', () => {
    const out = render(`<!-- tbl-geometry: {"m":[[2,0,1,2]]} -->\n${table}`);
    expect(out.querySelectorAll('tr')[2].querySelectorAll('td').length).toBe(2);
  });

  it('ignores a geometry comment longer than 32768 characters', () => {
    const padding = ' '.repeat(33000);
    const out = render(`<!-- tbl-geometry: {"m":[[1,0,1,2]]}${padding} -->\n${table}`);
    expect(out.querySelectorAll('tr')[1].querySelectorAll('td').length).toBe(2);
    expect(out.textContent).not.toContain('tbl-geometry');
  });

  it('keeps task boxes as disabled checkboxes and drops other inputs', () => {
    const out = render('- [x] 完成\n- [ ] 未完成');
    const boxes = Array.from(out.querySelectorAll('input'));
    expect(boxes.map((b) => [b.type, b.disabled, b.checked])).toEqual([
      ['checkbox', true, true],
      ['checkbox', true, false],
    ]);
  });
});

describe('allowedAddress', () => {
  const blobs = new Set(['blob:http://x/1']);
  it.each([
    ['', 'link', null],
    ['  https://a.example/x  ', 'link', 'https://a.example/x'],
    ['#anchor', 'image', '#anchor'],
    ['blob:http://x/1', 'image', 'blob:http://x/1'],
    ['blob:http://x/2', 'image', null],
    ['https://a.example/x.png', 'image', null],
    ['relative/path', 'link', 'relative/path'],
    ['ftp://a.example', 'link', null],
  ] as const)('%j as %s answers %j', (value, kind, expected) => {
    expect(allowedAddress(value, kind, blobs)).toBe(expected);
  });
});
