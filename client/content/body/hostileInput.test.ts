import { describe, expect, it } from 'vitest';
import type { Node as PMNode } from '@tiptap/pm/model';
import { markdownToDoc } from './reader';
import { docToMarkdown } from './writer';
import { isAllowedImageSource } from './imageSource';

// Every address the reader puts into the tree, with the scheme a browser
// gives it. Node's URL parser is the WHATWG one browsers use, so tab and line
// breaks inside a scheme vanish here exactly as they would in a page.
function addresses(doc: PMNode): { address: string; protocol: string }[] {
  const found: string[] = [];
  doc.descendants((node) => {
    if (node.type.name === 'image') found.push(String(node.attrs.src));
    for (const mark of node.marks) if (mark.type.name === 'link') found.push(String(mark.attrs.href));
  });
  return found.map((address) => ({ address, protocol: new URL(address, 'https://page.example/').protocol }));
}

const SCRIPT_SCHEMES = new Set(['javascript:', 'vbscript:', 'file:', 'data:']);

describe('hostile input', () => {
  const cases: [name: string, md: string][] = [
    ['script link', '[x](javascript:alert(1))'],
    ['script link in capitals', '[x](JaVaScRiPt:alert(1))'],
    ['tab reference inside the scheme', '[x](java&#9;script:alert(1))'],
    ['line feed reference inside the scheme', '[x](java&#10;script:alert(1))'],
    ['carriage return reference inside the scheme', '[x](java&#13;script:alert(1))'],
    ['hexadecimal tab reference', '[x](java&#x9;script:alert(1))'],
    ['leading control and space', '[x](<&#10; javascript:alert(1)>)'],
    ['reference definition', '[x]\n\n[x]: java&#9;script:alert(1)'],
    ['reference definition with a line break', '[x][y]\n\n[y]: <java&#10;script:alert(1)>'],
    ['image with a script address', '![x](java&#9;script:alert(1))'],
    ['image with a plain data address', '![x](data:,hello)'],
    ['data link with html', '[x](data:text/html;base64,PHNjcmlwdD4=)'],
    ['vbscript through a reference', '[x](vb&#13;script:msgbox)'],
  ];

  it.each(cases)('%s: no script address reaches the tree', (_name, md) => {
    const doc = markdownToDoc(md);
    for (const { address, protocol } of addresses(doc)) {
      expect(SCRIPT_SCHEMES.has(protocol), `${address} reads as ${protocol}`).toBe(false);
    }
    // The text is kept: a refused link stays readable as text.
    expect(doc.textContent.length).toBeGreaterThan(0);
  });

  it('keeps ordinary addresses, dropping only what a browser drops', () => {
    const doc = markdownToDoc('[a](http://x/&#9;y) ![p](data:image/png;base64,AAAA) [b](/api/attachments/x)');
    expect(addresses(doc).map((a) => a.address)).toEqual(['http://x/y', 'data:image/png;base64,AAAA', '/api/attachments/x']);
  });
});

describe('link texts keep what was read', () => {
  const rw = (md: string) => docToMarkdown(markdownToDoc(md));
  it.each([
    ['escaped numeric reference in a file name', '[报告\\&#65;.pdf](/api/attachments/x)'],
    ['escaped named reference', '[a \\&amp; b](u)'],
    ['escaped hexadecimal reference', '[\\&#x4e2d;](u)'],
  ])('%s', (_name, md) => {
    const text = markdownToDoc(md).textContent;
    const written = rw(md);
    expect(markdownToDoc(written).textContent).toBe(text);
    expect(rw(written)).toBe(written);
  });

  it('a typed reference in a link text survives a save and reopen', () => {
    const schema = markdownToDoc('').type.schema;
    const link = schema.marks.link.create({ href: '/api/attachments/x' });
    const doc = schema.nodes.doc.create(null, schema.nodes.paragraph.create(null, schema.text('报告&#65;&lt;.pdf', [link])));
    expect(markdownToDoc(docToMarkdown(doc)).textContent).toBe('报告&#65;&lt;.pdf');
  });
});

describe('image addresses a body allows', () => {
  it.each([
    ['javascript:alert(1)', false],
    [' JavaScript:alert(1)', false],
    ['data:,hello', false],
    ['data:text/html;base64,PHNjcmlwdD4=', false],
    ['data:image/svg+xml;base64,PHN2Zz4=', false],
    ['https://tracker.example/p.gif', false],
    ['/api/attachments/../auth/logout', false],
    ['data:image/png;base64,iVBORw0KGgo=', true],
    ['/api/attachments/0b0e9d1c-8f7a-4c61-9f49-2f7e4b1c9a10', true],
    ['blob:http://127.0.0.1/5f1c', true],
  ])('%s → %s', (src, allowed) => {
    expect(isAllowedImageSource(src)).toBe(allowed);
  });
});
