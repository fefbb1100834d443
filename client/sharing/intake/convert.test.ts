import { describe, expect, it } from 'vitest';
import { convertSharedItem, linkAddresses } from './convert';

const AT = new Date(2026, 0, 5, 9, 7).getTime();

describe('convertSharedItem', () => {
  it('turns a share of only a web address into a titled link without a heading', () => {
    const note = convertSharedItem({ text: 'https://example.com/articles/very-long-path' }, AT)!;
    expect(note.title).toBe('https://example.com/'.slice(0, 20));
    expect(note.body_md).not.toMatch(/^# /m);
    expect(note.body_md).toContain('[https://example.com/articles/very-long-path](<https://example.com/articles/very-long-path> "分享来源")');
    expect(note.body_md.startsWith('\u2800\n\n2026年1月5日 接收自 未识别来源 的分享\n\n')).toBe(true);
    expect(note.note_date).toBe('2026-01-05');
  });

  it('titles an image-only share with the arrival time and names the image', () => {
    const note = convertSharedItem({ images: [{ base64: 'AAAA', mimeType: 'IMAGE/PNG' }] }, AT)!;
    expect(note.title).toBe('图片收藏 2026-01-05 09:07');
    expect(note.body_md).toContain('![分享图片](data:image/png;base64,AAAA)');
  });

  it('drops a bmp image, and ignores an item that held nothing else', () => {
    expect(convertSharedItem({ images: [{ base64: 'AAAA', mimeType: 'image/bmp' }] }, AT)).toBeNull();
    expect(convertSharedItem({ text: '  ', title: ' \n ' }, AT)).toBeNull();
  });

  it('makes the offered title the heading and drops the same first line from the text', () => {
    const note = convertSharedItem({ title: '周报', text: '周报\n  正文 1.', sourceApp: '微信\n读书' }, AT)!;
    expect(note.title).toBe('周报');
    expect(note.body_md).toBe('\u2800\n\n2026年1月5日 接收自 微信 读书 的分享\n\n# 周报\n\n正文 1.');
  });
});

describe('linkAddresses', () => {
  it.each([
    ['见 https://a.example/x). 结束', '见 [https://a.example/x](<https://a.example/x> "分享来源")). 结束'],
    ['登录 https://user:pw@a.example/x 吧', '登录 https://user:pw@a.example/x 吧'],
    ['[文](https://A.example/a b)', '[文](https://A.example/a b)'],
    ['[文](https://A.example/p "t")', '[文](<https://a.example/p> "分享来源")'],
    ['(https://a.example/x)', '(https://a.example/x)'],
  ])('%j', (text, expected) => {
    expect(linkAddresses(text)).toBe(expected);
  });
});
