// @vitest-environment jsdom
import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { markdownPlainLines } from '../body';
import { loadPlainTextParser } from '../body/plainText';
import { compareRows } from './lineRows';
import { BodyCompare, PlainBody } from './BodyCompare';

afterEach(cleanup);

const SPAN = (text: string) => `<span style="color: #526057; font-size: 16px" data-default-style="true">${text}</span>`;

beforeAll(() => loadPlainTextParser());

describe('plain lines of a body', () => {
  it.each([
    ['style spans and emphasis go', `${SPAN('今天')}**晴**`, ['今天晴']],
    ['markers, blank lines and nbsp paragraphs go', '<!-- ml:indent:2 -->\na\n\n&nbsp;\n\nb', ['a', 'b']],
    ['list items keep a bullet, number or box', '- a\n  - b\n3. c\n- [ ] d\n- [x] e', ['• a', '  • b', '3. c', '☐ d', '☑ e']],
    ['table rows keep their cells, the rule goes', '<!-- tbl-geometry: {"cw":[null],"rh":[null]} -->\n\n| a | b\\|c |\n| --- | --- |\n| **d** | e<br>f |', ['a | b|c', 'd | e f']],
    ['code stays as typed, fences go', '```\n<span>x</span>\n```', ['<span>x</span>']],
    ['headings and quotes lose their marks', '# 标题\n> 引用', ['标题', '引用']],
  ])('%s', (_name, md, lines) => {
    expect(markdownPlainLines(md)).toEqual(lines);
  });
});

describe('rows of two versions', () => {
  it('shares equal lines and pairs the lines that differ', () => {
    expect(compareRows(['a', 'b', 'c', 'd'], ['a', 'B', 'x', 'c'])).toEqual([
      { left: 'a', right: 'a', changed: false },
      { left: 'b', right: 'B', changed: true },
      { left: undefined, right: 'x', changed: true },
      { left: 'c', right: 'c', changed: false },
      { left: 'd', right: undefined, changed: true },
    ]);
  });
});

describe('BodyCompare', () => {
  it('shows plain text without markup, side by side, the differing lines marked', () => {
    render(
      <BodyCompare
        left={{ heading: <h4>服务端最新版本 · v2</h4>, body: `${SPAN('第一段')}\n\n${SPAN('服务端第二段')}` }}
        right={{ heading: <h4>你的本地草稿</h4>, body: `${SPAN('第一段')}\n\n${SPAN('本机第二段')}\n\n${SPAN('第三段')}` }}
      />,
    );
    const left = screen.getByRole('group', { name: '服务端最新版本 · v2' });
    const right = screen.getByRole('group', { name: '你的本地草稿' });
    expect(left.textContent).not.toMatch(/span|color|px/);
    expect(right.textContent).not.toMatch(/span|color|px/);
    const marked = (side: HTMLElement) => Array.from(side.querySelectorAll('mark')).map((m) => m.textContent);
    expect(marked(left)).toEqual(['服务端第二段']);
    expect(marked(right)).toEqual(['本机第二段', '第三段']);
    expect(within(left).getByText('第一段').closest('[data-changed]')).toBeNull();
  });

  it('shows the empty-body text for a side without text', () => {
    render(<BodyCompare left={{ heading: <h4>甲</h4>, body: '' }} right={{ heading: <h4>乙</h4>, body: 'x' }} />);
    expect(within(screen.getByRole('group', { name: '甲' })).getByText('（空正文）')).toBeTruthy();
  });

  it('PlainBody shows the lines, or the given empty text', () => {
    const { rerender } = render(<PlainBody body={`${SPAN('回收站里的正文')}`} empty={<p>这篇笔记没有正文。</p>} />);
    expect(screen.getByText('回收站里的正文')).toBeTruthy();
    rerender(<PlainBody body={'<!-- ml:indent:1 -->\n&nbsp;'} empty={<p>这篇笔记没有正文。</p>} />);
    expect(screen.getByText('这篇笔记没有正文。')).toBeTruthy();
  });
});
