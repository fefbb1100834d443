// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { renderDocx } from './docxPreview';
import { isAllowedLinkAddress, sanitizeDocxHtml } from './docxHtml';
import { hyperlink, makeDocx, paragraph } from './testing/docxFixtures';

function clean(html: string): string {
  const box = document.createElement('div');
  box.appendChild(sanitizeDocxHtml(html, document));
  return box.innerHTML;
}

describe('sanitizeDocxHtml', () => {
  it.each([
    ['keeps the listed structure', '<h1>T</h1><p><strong>b</strong><em>i</em><u>u</u><s>s</s><del>d</del><br><code>c</code></p>', '<h1>T</h1><p><strong>b</strong><em>i</em><u>u</u><s>s</s><del>d</del><br><code>c</code></p>'],
    ['drops scripts with their content', '<p>a<script>alert(1)</script>b</p>', '<p>ab</p>'],
    ['drops styles, forms and embedded documents with content', '<style>p{}</style><form><input value="x"><button>go</button></form><iframe src="x">f</iframe><object>o</object><p>k</p>', '<p>k</p>'],
    ['drops svg and math with content', '<svg><script>alert(1)</script><text>t</text></svg><math><mi>x</mi></math><p>k</p>', '<p>k</p>'],
    ['drops template and noscript content', '<p>k</p><template><img src=x onerror=alert(1)></template><noscript><p>n</p></noscript>', '<p>k</p>'],
    ['unwraps unknown elements', '<div class="x"><span style="color:red">t<section>u</section></span></div>', 'tu'],
    ['removes every attribute but the allowed ones', '<p id="a" class="b" style="c" onclick="alert(1)" title="t">x</p>', '<p>x</p>'],
    ['keeps http links with a safe opening', '<a href="HTTPS://example.com/x" onclick="alert(1)">l</a>', '<a href="HTTPS://example.com/x" target="_blank" rel="noopener noreferrer" referrerpolicy="no-referrer">l</a>'],
    ['keeps mailto and site paths', '<a href="mailto:a@b.c">m</a><a href="/api/x">p</a>', '<a href="mailto:a@b.c" target="_blank" rel="noopener noreferrer" referrerpolicy="no-referrer">m</a><a href="/api/x" target="_blank" rel="noopener noreferrer" referrerpolicy="no-referrer">p</a>'],
    ['drops script and scheme-relative links but keeps the text', '<a href="javascript:alert(1)">j</a><a href="//evil.example">s</a><a href=" javascript:alert(1)">w</a><a href="#_ftn1">f</a>', '<a>j</a><a>s</a><a>w</a><a>f</a>'],
    ['keeps only image data sources and alt text', '<img src="data:image/png;base64,AAAA" alt="图" onerror="alert(1)"><img src="https://track.example/p.gif" alt="t"><img src="javascript:alert(1)">', '<img src="data:image/png;base64,AAAA" alt="图"><img alt="t"><img>'],
    ['keeps numeric spans on cells only', '<table><tbody><tr><td colspan="2" rowspan="x" width="9">a</td><th rowspan="3">b</th></tr></tbody></table>', '<table><tbody><tr><td colspan="2">a</td><th rowspan="3">b</th></tr></tbody></table>'],
    ['drops comments', '<p>a<!-- <script>alert(1)</script> -->b</p>', '<p>ab</p>'],
    ['keeps text that looks like markup as text', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>'],
  ])('%s', (_label, html, expected) => {
    expect(clean(html)).toBe(expected);
  });

  it.each([
    ['http://a', true],
    ['mailto:x', true],
    ['/path', true],
    ['//host', false],
    ['/\\host', false],
    ['/\t/host', false],
    ['java\nscript:alert(1)', false],
    ['data:text/html,x', false],
    ['', false],
  ])('link address %j allowed: %s', (address, allowed) => {
    expect(isAllowedLinkAddress(address)).toBe(allowed);
  });
});

describe('renderDocx', () => {
  it('converts a checked document and rebuilds it through the allow-list', async () => {
    const docx = makeDocx({
      body: paragraph('第一段') + hyperlink('rId10', '脚本链接') + hyperlink('rId11', '网页链接'),
      links: { rId10: 'javascript:alert(document.cookie)', rId11: 'https://example.com/' },
    });
    const fragment = await renderDocx(docx, document, new AbortController().signal);
    const box = document.createElement('div');
    box.appendChild(fragment);
    expect(box.textContent).toContain('第一段');
    const hrefs = Array.from(box.querySelectorAll('a'), (a) => a.getAttribute('href'));
    expect(hrefs).toEqual([null, 'https://example.com/']);
  });
});
